#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <vector>

#include "HostState.h"
#include "MonitorFigures.h"

// The hosts' table as Qt's views read it: one row per monitored host with its state and its
// figures over the chosen range, set as a whole by SetRows (the window does it a few times a
// second at most). Every cell's text is also its accessible text.
class MonitorHostModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Host, State, Last, Average, Minimum, Maximum, Jitter, Loss, Since, ColumnCount };

    struct Row {
        std::string host, address, problem;
        HostState state = HostState::Unknown;
        int64_t changedMs = 0;
        RangeFigures figures;
    };

    explicit MonitorHostModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetRows(std::vector<Row> rows, int64_t nowMs);
    const std::vector<Row>& Rows() const { return rows_; }
    QString Text(int row, int column) const;
    // "Up", "Down", "Degraded", or "Waiting" before the first verdict.
    static QString StateText(HostState state);

private:
    std::vector<Row> rows_;
    int64_t nowMs_ = 0;
};
