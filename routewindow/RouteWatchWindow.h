#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

#include "RouteTable.h"
#include "RouteWatch.h"
#include "SaveDialog.h"

class LatencyChart;
class QComboBox;
class QSettings;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class RouteHopModel;
class RouteWatchThread;

// Tools > Watch Route: a window of its own that probes every hop to one host round after
// round and shows each hop's loss and latency, a sparkline per hop and a chart of the
// chosen hop (the target's by default). The probes run on a thread of their own, so neither
// this window nor any other waits for them; Esc or closing the window stops them without
// waiting for that thread.
class RouteWatchWindow : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        IpAddress target;
        std::string typed; // as the user typed it, for the title
        int intervalMs = kDefaultWatchIntervalMs;
        int maxHops = kDefaultWatchMaxHops;
        int probeTimeoutMs = kDefaultProbeTimeoutMs;
        bool asnLookups = false; // the AS column shows, and fills as the lookups answer
        AsnLookupSettings asn;
        ProbeKind kind = ProbeKind::IcmpEcho;
        uint16_t port = 0; // 0: the kind's default
        int flows = 1;     // UDP and TCP: fixed flows, round r on flow (r - 1) mod flows
        // Where the window's size is remembered between runs; empty: nowhere.
        std::shared_ptr<QSettings> settings;
    };

    explicit RouteWatchWindow(Setup setup, QWidget* parent = nullptr);
    ~RouteWatchWindow() override;

    QPushButton* PauseButton = nullptr;
    QPushButton* ResetButton = nullptr;
    QDoubleSpinBox* IntervalBox = nullptr;
    QSpinBox* MaxHopsBox = nullptr;
    // ICMP echo, UDP or TCP; the port UDP and TCP go to and their number of flows. A change
    // starts the watch afresh (a new kind may take another path).
    QComboBox* ProbeBox = nullptr;
    QSpinBox* PortBox = nullptr;
    QSpinBox* FlowsBox = nullptr;
    QPushButton* ExportButton = nullptr;
    QTableView* HopTable = nullptr;
    LatencyChart* Chart = nullptr;
    QLabel* Figures = nullptr; // the chart's text equivalent
    QLabel* Status = nullptr;

    const RouteTable& Table() const { return table_; }
    RouteHopModel* Model() const { return model_; }
    bool Paused() const;
    bool Running() const;
    std::string Target() const { return setup_.target.Text(); }

    void TogglePause();
    void ResetStatistics();
    // Stops the probes for good (closing does it too).
    void Stop();
    // Stops the probes and starts them again with this kind, port and flow count, the table
    // emptied. ICMP echo has no port and one flow (no free flow field), whatever is asked.
    void SetProbe(ProbeKind kind, uint16_t port, int flows = 1);
    ProbeKind Kind() const { return setup_.kind; }
    uint16_t Port() const { return setup_.port; }
    int Flows() const { return setup_.flows; }
    // Writes the table and every hop's history: CSV for a name ending in .csv, else JSON.
    // Throws Exception when the file cannot be written.
    void ExportTo(const QString& path);
    // Applies what has arrived to the table, chart and labels (a timer does it while shown).
    void RefreshViews();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Sink;
    struct PostTarget;
    void BuildControls();
    void StartWatch();
    void ProbeChosen();
    void ExportClicked();
    void SelectionChanged();

    Setup setup_;
    RouteTable table_;
    std::unique_ptr<Sink> sink_;
    RouteHopModel* model_ = nullptr;
    QTimer* refresh_ = nullptr;
    TSaveDialog exportDialog_; // proposes the file chosen last
    bool dirty_ = true;
    std::shared_ptr<PostTarget> post_target_;
    std::unique_ptr<RouteWatchThread> thread_;
};
