#pragma once

#include <QAbstractTableModel>

class RouteTable;
struct HopRecord;

// The hop table as Qt's views read it: one row per hop of the route table, refreshed as a
// whole by Refresh (the window calls it at most a few times a second, however fast the
// probes settle). Every cell has a text for assistive tools; the sparkline column's text
// names the latest latencies.
class RouteHopModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Hop,
        Host,
        As, // each address's network, when the lookups are on
        Loss,
        Sent,
        Last,
        Average,
        Best,
        Worst,
        StdDev,
        Jitter,
        History,
        ColumnCount
    };
    // The role under which the History column hands its hop to the sparkline delegate.
    static constexpr int kHopRecordRole = Qt::UserRole + 1;

    explicit RouteHopModel(const RouteTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Refresh();
    const HopRecord* RecordAt(int row) const;
    // The cell's text as shown (tests and the text equivalent read it).
    QString Text(int row, int column) const;

private:
    const RouteTable& table_;
    int rows_ = 0;
};
