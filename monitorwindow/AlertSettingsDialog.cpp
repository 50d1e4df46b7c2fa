/*
 * Builds the Alerts form from an AlertRules and the notify interval, and reads them back. Rules
 * starts from the rules it was given and overwrites only the fields that have a box, so every
 * other field passes through unchanged. Durations are shown in seconds and returned in
 * milliseconds. The clearing boxes' maxima follow the degraded boxes, so their values cannot be
 * set above them.
 */
#include "AlertSettingsDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// QSpinBox clamps a value outside [least, most] to the nearer end. The accessible name is what
// assistive tools read for the box.
QSpinBox* Count(QWidget* parent, int least, int most, int value, const QString& name) {
    auto* box = new QSpinBox(parent);
    box->setRange(least, most);
    box->setValue(value);
    box->setAccessibleName(name);
    return box;
}

// One decimal place: QDoubleSpinBox rounds the value to it, so 12.34 ms shows and is read back as
// 12.3. Negative amounts are impossible, since the range starts at 0.
QDoubleSpinBox* Amount(QWidget* parent, double most, double value, const QString& suffix,
                       const QString& name) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0, most);
    box->setDecimals(1);
    box->setValue(value);
    box->setSuffix(suffix);
    box->setAccessibleName(name);
    return box;
}

} // namespace

AlertSettingsDialog::AlertSettingsDialog(const AlertRules& rules, int64_t notifyEveryMs,
                                         QWidget* parent)
    : QDialog(parent), base_(rules) {
    setWindowTitle(QStringLiteral("Alerts"));
    setAccessibleName(windowTitle());
    // Down and Up need at least one probe in a row.
    DownAfterBox = Count(this, 1, 1000, rules.downAfter, QStringLiteral("Down after lost"));
    UpAfterBox = Count(this, 1, 1000, rules.upAfter, QStringLiteral("Up after answered"));
    DegradedLossBox = Amount(this, 100, rules.degradedLossPercent, QStringLiteral(" %"),
                             QStringLiteral("Degraded over loss"));
    DegradedLatencyBox = Amount(this, 60000, rules.degradedLatencyMs, QStringLiteral(" ms"),
                                QStringLiteral("Degraded over average latency"));
    ClearLossBox = Amount(this, 100, rules.ClearLossPercent(), QStringLiteral(" %"),
                          QStringLiteral("Degraded clears at loss"));
    ClearLatencyBox = Amount(this, 60000, rules.ClearLatencyMs(), QStringLiteral(" ms"),
                             QStringLiteral("Degraded clears at average latency"));
    // Milliseconds become seconds for the box: 1500 ms shows as 1.5 s.
    HoldBox = Amount(this, 86400, double(rules.holdMs) / 1000.0, QStringLiteral(" s"),
                     QStringLiteral("Hold each state"));
    // 0 samples is allowed here, unlike Down and Up.
    HoldSamplesBox =
        Count(this, 0, 100000, rules.holdSamples, QStringLiteral("Hold each state, samples"));
    NotifyEveryBox = Amount(this, 86400, double(notifyEveryMs) / 1000.0, QStringLiteral(" s"),
                            QStringLiteral("Notify at most every"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Down after lost in a row:"), DownAfterBox);
    form->addRow(QStringLiteral("&Up after answered in a row:"), UpAfterBox);
    form->addRow(QStringLiteral("Degraded over &loss:"), DegradedLossBox);
    form->addRow(QStringLiteral("Degraded over &average:"), DegradedLatencyBox);
    form->addRow(QStringLiteral("Degraded &clears at loss:"), ClearLossBox);
    form->addRow(QStringLiteral("Degraded clears at a&verage:"), ClearLatencyBox);
    form->addRow(QStringLiteral("&Hold each state for:"), HoldBox);
    form->addRow(QStringLiteral("... and at least (&samples):"), HoldSamplesBox);
    form->addRow(QStringLiteral("&Notify per host at most every:"), NotifyEveryBox);
    // The clearing thresholds never pass the ones that make a host degraded.
    connect(DegradedLossBox, &QDoubleSpinBox::valueChanged, ClearLossBox,
            [this](double value) { ClearLossBox->setMaximum(value); });
    // Lowering a degraded threshold pulls the clearing value down with it, because setMaximum
    // clamps. Raising it only raises the limit.
    connect(DegradedLatencyBox, &QDoubleSpinBox::valueChanged, ClearLatencyBox,
            [this](double value) { ClearLatencyBox->setMaximum(value); });
    // Set after every value, so a clearing value already above its degraded one is clamped at
    // once: degraded 5 %, clearing 8 % shows 5 %.
    ClearLossBox->setMaximum(DegradedLossBox->value());
    ClearLatencyBox->setMaximum(DegradedLatencyBox->value());

    // Neither button changes the boxes; a caller reads them through Rules and NotifyEveryMs.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

AlertRules AlertSettingsDialog::Rules() const {
    AlertRules rules = base_;
    rules.downAfter = DownAfterBox->value();
    rules.upAfter = UpAfterBox->value();
    rules.degradedLossPercent = DegradedLossBox->value();
    rules.degradedLatencyMs = DegradedLatencyBox->value();
    rules.clearLossPercent = ClearLossBox->value();
    rules.clearLatencyMs = ClearLatencyBox->value();
    // llround rather than truncation: 0.3 s × 1000 may come out just under 300 in floating point
    // and would otherwise become 299 ms.
    rules.holdMs = std::llround(HoldBox->value() * 1000);
    rules.holdSamples = HoldSamplesBox->value();
    return rules;
}

// Same conversion as holdMs: 2.5 s gives 2500 ms.
int64_t AlertSettingsDialog::NotifyEveryMs() const {
    return std::llround(NotifyEveryBox->value() * 1000);
}
