#pragma once

#include <QDialog>

#include <cstdint>

#include "AlertRules.h"

class QDoubleSpinBox;
class QSpinBox;

// "Alerts": when a host's state changes (losses in a row for Down, answers in a row for Up,
// the loss and average latency that make it Degraded and the lower ones that clear it), how
// long a state holds before it may change again, and how often a host may notify at most.
class AlertSettingsDialog : public QDialog {
    Q_OBJECT
public:
    AlertSettingsDialog(const AlertRules& rules, int64_t notifyEveryMs, QWidget* parent = nullptr);

    AlertRules Rules() const;
    int64_t NotifyEveryMs() const;

    QSpinBox* DownAfterBox = nullptr;
    QSpinBox* UpAfterBox = nullptr;
    QDoubleSpinBox* DegradedLossBox = nullptr;
    QDoubleSpinBox* DegradedLatencyBox = nullptr;
    QDoubleSpinBox* ClearLossBox = nullptr;
    QDoubleSpinBox* ClearLatencyBox = nullptr;
    QDoubleSpinBox* HoldBox = nullptr;
    QSpinBox* HoldSamplesBox = nullptr;
    QDoubleSpinBox* NotifyEveryBox = nullptr;

private:
    AlertRules base_; // what the dialog does not show (the window's length)
};
