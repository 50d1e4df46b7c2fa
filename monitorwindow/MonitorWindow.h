#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AlertRules.h"
#include "HistoryRow.h"
#include "HostState.h"
#include "MonitorFigures.h"
#include "MonitorHostTable.h"
#include "NotificationThrottle.h"
#include "SaveDialog.h"

class DesktopNotifier;
class HistoryWorker;
class QCheckBox;
class QSettings;
class MonitorChart;
class MonitorHostModel;
class MonitorSink;
class MonitorThread;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTimer;

// Tools > Monitor Hosts...: "Sondrel Monitor", a window of its own that pings many hosts once
// per interval, keeps their history on disk, and shows a row per host, a chart of all (or the
// selected) hosts over a chosen range, and each change of state as an event and a desktop
// notification. The monitor runs on a thread of its own, the history file is used from another
// (the window never waits on either); closing the window stops both without waiting. On open
// it takes up the hosts monitored last time with their history. When another monitor (the
// console's, the service) writes the file, the window shows that monitor's hosts and rows as
// they arrive, read-only, and probes nothing itself.
class MonitorWindow : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        std::string dbPath;        // the history store's file
        int64_t intervalMs = 1000; // per round
        int32_t timeoutMs = 1000;  // per probe
        AlertRules rules;
        int64_t notifyEveryMs = 60'000;            // per host, at most one notification this often
        std::shared_ptr<DesktopNotifier> notifier; // none: the desktop's
        // False: no monitor is started, and what Feed() is given is all that arrives
        // (benchmarks and tests without a network).
        bool runMonitor = true;
        // Where the window's size, range, scale and chosen hosts are remembered between runs;
        // empty: nowhere.
        std::shared_ptr<QSettings> settings;
    };
    // The ranges offered, in the chooser's order.
    struct Range {
        const char* name;
        int64_t ms;
    };
    static const std::vector<Range>& Ranges();

    explicit MonitorWindow(Setup setup, QWidget* parent = nullptr);
    ~MonitorWindow() override;

    QLineEdit* HostsEdit = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QDoubleSpinBox* IntervalBox = nullptr;
    QComboBox* RangeBox = nullptr;
    QCheckBox* LogScaleBox = nullptr;
    QPushButton* ResetZoomButton = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* AlertsButton = nullptr;
    QTableView* HostTable = nullptr;
    MonitorChart* Chart = nullptr;
    QListWidget* EventList = nullptr;
    QLabel* Status = nullptr;

    const MonitorHostTable& Table() const { return table_; }
    MonitorHostModel* Model() const { return model_; }
    bool Running() const;
    // True once what was kept has been read (the hosts, their latest hour, the events).
    bool Loaded() const { return loaded_; }
    // True while another monitor writes the file and this window only shows its rows.
    bool Watching() const { return watching_; }
    // Where the monitor's results arrive, on this window's thread.
    MonitorSink& Feed();
    uint64_t Rounds() const { return rounds_; }

    // The hosts in `text` (spaces, commas or line breaks between them); those already
    // monitored are left as they are.
    void AddHosts(const QString& text);
    void RemoveHosts(const std::vector<std::string>& hosts);
    void RemoveSelected();
    // The rules host states follow from the next sample on, and how often a host may notify.
    void SetAlerts(const AlertRules& rules, int64_t notifyEveryMs);
    const AlertRules& Rules() const { return setup_.rules; }
    // Stops monitoring for good (closing does it too).
    void Stop();
    // The rows of `host` over the span the chart shows: CSV for a name ending in .csv,
    // else JSON. Throws Exception when the file cannot be written.
    void ExportTo(const QString& path, const std::string& host);
    // Applies what has arrived to the table, chart and events (a timer does it while shown).
    void RefreshViews();
    // The host the export takes: the first selected, else the first row.
    std::string ChosenHost() const;
    std::vector<std::string> SelectedHosts() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Sink;
    struct PostTarget;
    void BuildControls();
    void StartMonitor(const std::vector<std::string>& hosts);
    void RangeChanged();
    void ExportClicked();
    void ShowEvent(const HistoryEvent& event);
    void Notify(const HistoryEvent& event);
    void SendNotification(const HistoryEvent& event);
    void AlertsClicked();
    // The rows of `host` over [fromMs, toMs] for the current range: from memory for the live
    // ranges, from the store (read again at most each minute, on the worker) for the longer
    // ones, with what arrived since from memory.
    std::vector<HistoryRow> RangeRows(const std::string& host, int64_t fromMs, int64_t toMs);
    void SaveHosts();
    // The remembered choices (MonitorWindowSettings.cpp).
    void RestoreChoices();
    // Once the hosts are read from the history file.
    void RestoreChosenHosts();
    void SaveChoices();
    struct Kept;
    void Load();
    void ApplyKept(Kept kept);
    void Poll();
    void ApplyPolled(Kept polled);
    void Post(std::function<void()> call);

    Setup setup_;
    MonitorHostTable table_;
    std::unique_ptr<Sink> sink_;
    NotificationThrottle throttle_;
    MonitorHostModel* model_ = nullptr;
    QTimer* refresh_ = nullptr;
    TSaveDialog exportDialog_;
    bool dirty_ = true;
    uint64_t rounds_ = 0;
    // The long range's rows per host, as last read, and the hosts being read now.
    struct Stored {
        int range = -1;
        int64_t atMs = 0;
        std::vector<HistoryRow> rows;
    };
    std::map<std::string, Stored> stored_;
    std::set<std::string> reading_;
    bool loaded_ = false, watching_ = false, polling_ = false;
    // While watching: the newest sample and event read, per host and overall.
    std::map<std::string, int64_t> seenMs_;
    int64_t seenEventMs_ = 0;
    QTimer* poll_ = nullptr;
    // The live range's figures per host, followed as samples arrive.
    struct Following {
        RunningFigures figures;
        int range = -1;
        uint64_t appended = 0, loads = 0; // of the host's log, when last read
    };
    std::map<std::string, Following> following_;
    std::shared_ptr<PostTarget> post_target_;
    std::unique_ptr<MonitorThread> thread_;
    std::unique_ptr<HistoryWorker> worker_;
};
