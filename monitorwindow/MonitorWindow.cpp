/*
 * Runs a host monitor window: a table of hosts with their latency figures, a chart of the chosen
 * hosts and a list of state changes, all fed from an in-memory host table. Results reach the
 * window on its own thread through a shared PostTarget whose pointer is cleared under a mutex on
 * destruction, so the history worker's and monitor thread's late calls are dropped. On open, Load
 * reads the history store on the worker and ApplyKept either starts this window's own
 * MonitorThread, whose Sink updates the table, or, when another monitor holds the file, switches
 * to read-only watching that Poll refreshes. Every change only sets dirty_; RefreshViews, run by a
 * timer every kRefreshMs, rebuilds the model and chart once per burst of changes.
 */
#include "MonitorWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <sstream>

#include "AlertSettingsDialog.h"
#include "ChartColours.h"
#include "DesktopNotifier.h"
#include "FileReplace.h"
#include "HistoryExport.h"
#include "HistoryStore.h"
#include "HistoryWorker.h"
#include "HistoryWriterLock.h"
#include "HostList.h"
#include "IsolatedText.h"
#include "MonitorChart.h"
#include "MonitorFigures.h"
#include "MonitorHostModel.h"
#include "MonitorThread.h"
#include "WindowAccessibleRole.h"

namespace {

// The views follow the monitor at most this often, however short the interval.
constexpr int kRefreshMs = 250;
// The longer ranges read the store again at most this often (roll-ups are per minute).
constexpr int64_t kStoreReadMs = 60 * 1000;
// Ranges up to this are drawn from memory.
constexpr int64_t kLiveMs = 3600 * 1000;
// Events shown on open, newest first.
constexpr int64_t kEventsOnOpenMs = 30LL * 24 * 3600 * 1000;
// Caps both the events applied on open and the list itself: ApplyKept keeps the last 500 of what
// it read, and ShowEvent drops from the bottom past 500.
constexpr int kMaxEventsShown = 500;

// Wall-clock milliseconds since the epoch, the same scale as the store's timeMs values and
// QDateTime::fromMSecsSinceEpoch, so it can be compared with stored rows and events.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds "when  who: from -> to", adding the address in parentheses only when it is set and
// differs from the host, and the detail in parentheses only when set; host and detail go through
// IsolatedText.
QString EventText(const HistoryEvent& e) {
    const QString when =
        QDateTime::fromMSecsSinceEpoch(e.timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString who = IsolatedText(e.host);
    if (!e.address.empty() && e.address != e.host)
        who += QStringLiteral(" (") + QString::fromStdString(e.address) + QLatin1Char(')');
    QString text = QStringLiteral("%1  %2: %3 -> %4")
                       .arg(when, who, QString::fromLatin1(HostStateName(e.from)),
                            QString::fromLatin1(HostStateName(e.to)));
    if (!e.detail.empty())
        text += QStringLiteral(" (") + IsolatedText(e.detail) + QLatin1Char(')');
    return text;
}

} // namespace

// The combo box index is an index into this list, so its order is the box's order; the first two
// are at most kLiveMs and are drawn from memory, the other three from the store.
const std::vector<MonitorWindow::Range>& MonitorWindow::Ranges() {
    static const std::vector<Range> kRanges = {{"5 min", 5 * 60 * 1000LL},
                                               {"1 h", 3600 * 1000LL},
                                               {"24 h", 24 * 3600 * 1000LL},
                                               {"7 d", 7 * 24 * 3600 * 1000LL},
                                               {"30 d", 30 * 24 * 3600 * 1000LL}};
    return kRanges;
}

// Where the monitor's thread posts: this window while it lives. The thread may outlive it.
struct MonitorWindow::PostTarget {
    // Guards window: the destructor clears it under this lock, so a poster either queues before
    // the clear or sees null and queues nothing.
    std::mutex mutex;
    // The raw window pointer handed to QMetaObject::invokeMethod; the struct itself is kept alive
    // by every lambda holding the shared_ptr.
    QObject* window = nullptr;
};

// Results arrive here on the window's thread.
class MonitorWindow::Sink : public MonitorSink {
public:
    // Reaches the window's private table and labels directly, so it must only be called on the
    // window's thread, which the posting lambdas arrange.
    explicit Sink(MonitorWindow& window) : window_(window) {}
    void HostAdded(const std::string& host, const std::string& address) override {
        window_.table_.SetAddress(host, address);
        window_.dirty_ = true;
    }
    // A failed host keeps its row, with the message shown both as its problem and in the status
    // line.
    void HostFailed(const std::string& host, const std::string& message) override {
        window_.table_.SetProblem(host, message);
        window_.Status->setText(QString::fromStdString(message));
        window_.dirty_ = true;
    }
    void RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) override {
        // Takes the maximum so a round that settles late cannot lower the count already shown.
        window_.rounds_ = std::max(window_.rounds_, round);
        for (const MonitorSample& s : samples)
            window_.table_.Apply(s.host, s.address, s.timeMs, s.rttMs, s.state);
        window_.dirty_ = true;
    }
    // Only the status text changes, so nothing is marked dirty and no redraw follows.
    void Notice(const std::string& message) override {
        window_.Status->setText(QString::fromStdString(message));
    }
    // One change of state updates the table's state and change time, adds a line to the event list
    // and may raise a desktop notification.
    void StateChanged(const HistoryEvent& event) override {
        window_.table_.StateChanged(event.host, event.to, event.timeMs);
        window_.ShowEvent(event);
        window_.Notify(event);
        window_.dirty_ = true;
    }

private:
    MonitorWindow& window_;
};

// The order matters: defaults are filled before the worker is made from dbPath, and the worker
// exists before Load queues the first read.
MonitorWindow::MonitorWindow(Setup setup, QWidget* parent)
    : QWidget(parent, Qt::Window), setup_(std::move(setup)), sink_(std::make_unique<Sink>(*this)) {
    // Before the title: setting it may already ask for the window's accessible interface.
    InstallWindowAccessibleRole();
    // Closing the window deletes it, so the destructor runs right after closeEvent.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Sondrel Monitor"));
    setAccessibleName(windowTitle());
    // A caller may pass no notifier or an empty path; defaults are supplied here.
    if (!setup_.notifier)
        setup_.notifier = SystemDesktopNotifier();
    if (setup_.dbPath.empty())
        setup_.dbPath = HistoryStore::DefaultPath();
    // The throttle needs the period before the first event arrives, or Notify would offer events
    // under the wrong period.
    throttle_.SetPeriodMs(setup_.notifyEveryMs);
    BuildControls();

    exportDialog_.Title = QStringLiteral("Export the host's history as");
    exportDialog_.Filter = QStringLiteral("CSV [*.csv]|*.csv|JSON [*.json]|*.json");
    exportDialog_.DefaultExt = QStringLiteral("csv");
    exportDialog_.FileName = QStringLiteral("history.csv");
    exportDialog_.InitialDir = QStringLiteral(".");

    // Shared with the worker's and the monitor's posting lambdas; their copies keep the struct
    // alive after the window has gone.
    post_target_ = std::make_shared<PostTarget>();
    post_target_->window = this;
    worker_ = std::make_unique<HistoryWorker>(
        setup_.dbPath, [target = post_target_](std::function<void()> call) {
            std::lock_guard lock(target->mutex);
            if (target->window)
                QMetaObject::invokeMethod(target->window, std::move(call), Qt::QueuedConnection);
        });
    // The read is queued here; ApplyKept arrives later on this thread, and until then loaded_ is
    // false.
    Load();
    // Made but not started: ApplyKept starts it only when another monitor writes the file.
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &MonitorWindow::Poll);

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &MonitorWindow::RefreshViews);
    // Ticks regardless of changes; RefreshViews itself returns early unless dirty_ is set, after
    // releasing due notifications.
    refresh_->start();
    RefreshViews();
    RestoreChoices();
}

// The pointer is cleared first so no new result can be queued to an object being destroyed; what
// is already queued is dropped by Qt with the window.
MonitorWindow::~MonitorWindow() {
    {
        std::lock_guard lock(post_target_->mutex);
        post_target_->window = nullptr;
    }
    Stop();
    worker_.reset(); // not waited for: it ends after the read it may be in
}

// What the worker read from the file, for the window's thread.
struct MonitorWindow::Kept {
    // Notices the store raised while opening; only the last is shown in the status line.
    std::vector<std::string> problems; // lines the store said
    bool taken = false;                // another monitor writes the file
    std::string takenLine;
    // Either the hosts this file last monitored or, when taken, the hosts the other monitor
    // declares in the lock.
    std::vector<std::string> hosts;
    // Per host, rows of the latest kKeepMs at sample resolution, used to preload the table.
    std::map<std::string, std::vector<HistoryRow>> rows;
    std::vector<HistoryEvent> events;
};

// Same dropping rule as the worker's and the monitor's posters: nothing is queued once the
// destructor has cleared the window.
void MonitorWindow::Post(std::function<void()> call) {
    std::lock_guard lock(post_target_->mutex);
    if (post_target_->window)
        QMetaObject::invokeMethod(post_target_->window, std::move(call), Qt::QueuedConnection);
}

// What was monitored last time, with its latest hour, and the events kept; or, when another
// monitor writes the file, that monitor's hosts.
void MonitorWindow::Load() {
    // Everything here runs on the worker with its own store and lock; only the finished Kept
    // crosses to the window.
    worker_->Run([window = this](HistoryWorker::Context& context) {
        Kept kept;
        kept.problems = context.store.TakeNotices();
        // When taken, the hosts come from the holder and the lock is left alone; otherwise this
        // window publishes its saved hosts in the lock for others to read.
        kept.taken = context.lock.TakenByAnother();
        if (kept.taken) {
            kept.takenLine = context.lock.TakenLine();
            kept.hosts = context.lock.ReadHolder().hosts;
        } else {
            kept.hosts = context.store.MonitoredHosts();
            context.lock.SetHosts(kept.hosts);
        }
        // One now for every read, so all hosts' rows and the events end at the same instant.
        const int64_t now = NowMs();
        for (const std::string& host : kept.hosts)
            kept.rows[host] = context.store.Read(host, now - MonitorHostTable::kKeepMs, now,
                                                 HistoryStore::Resolution::Samples);
        kept.events = context.store.Events(now - kEventsOnOpenMs, now);
        // Only ever run on the window's thread, and only while the window lives.
        context.post([window, kept = std::move(kept)]() mutable { window->ApplyKept(kept); });
    });
}

// Runs on the window's thread after Load; from here on loaded_ lets AddHosts and SaveHosts start
// and save.
void MonitorWindow::ApplyKept(Kept kept) {
    loaded_ = true;
    if (!kept.problems.empty())
        Status->setText(QString::fromStdString(kept.problems.back()));
    // Hosts typed before the read arrived are in the table but neither monitored nor saved yet,
    // since AddHosts stops short until loaded_.
    const std::vector<std::string> typed = table_.Names(); // added before the file was read
    // Another monitor writes the file: this window becomes a read-only viewer of its hosts, drops
    // any monitor of its own and removes the typed hosts.
    if (kept.taken) {
        watching_ = true;
        thread_.reset();
        for (const std::string& host : typed)
            table_.Remove(host);
        Status->setText(QString::fromStdString(kept.takenLine) +
                        QStringLiteral(": its hosts are shown here as it writes them, read-only"));
        for (QWidget* control :
             std::initializer_list<QWidget*>{HostsEdit, AddButton, RemoveButton, IntervalBox})
            control->setEnabled(false);
    }
    // seenMs_ marks where Poll reads from next: the last preloaded row, or with no rows the start
    // of the kept window, e.g. now minus kKeepMs.
    for (const std::string& host : kept.hosts) {
        table_.Add(host);
        table_.Preload(host, kept.rows[host]);
        const auto& rows = kept.rows[host];
        seenMs_[host] = rows.empty() ? NowMs() - MonitorHostTable::kKeepMs : rows.back().timeMs;
    }
    std::vector<HistoryEvent>& events = kept.events;
    // Keeps only the last kMaxEventsShown of the vector; since each ShowEvent inserts at the top,
    // the last one applied ends up first.
    if (events.size() > size_t(kMaxEventsShown))
        events.erase(events.begin(), events.end() - kMaxEventsShown);
    for (const HistoryEvent& event : events) {
        // An event for a host not in the table is still listed but changes no row.
        if (table_.Find(event.host))
            table_.StateChanged(event.host, event.to, event.timeMs);
        ShowEvent(event);
        seenEventMs_ = std::max(seenEventMs_, event.timeMs);
    }
    if (watching_) {
        // Polls at the monitor interval held within 250 ms to 10 s: 100 ms polls every 250 ms, 60
        // s every 10 s.
        poll_->start(int(std::clamp<int64_t>(setup_.intervalMs, 250, 10000)));
    } else {
        // Set when any typed host is new to the saved list, so the saved list is written only when
        // it grew.
        bool added = false;
        for (const std::string& host : typed)
            added =
                std::find(kept.hosts.begin(), kept.hosts.end(), host) == kept.hosts.end() || added;
        // The monitor gets every name, saved and typed alike; a running monitor only gets the
        // saved ones added.
        if (!table_.Hosts().empty() && setup_.runMonitor) {
            if (Running())
                thread_->Control().AddHosts(kept.hosts);
            else
                StartMonitor(table_.Names());
        }
        if (added)
            SaveHosts();
    }
    dirty_ = true;
    RefreshViews();
    RestoreChosenHosts();
}

// While another monitor writes the file: its new rows and events, read on the worker.
void MonitorWindow::Poll() {
    // polling_ stops a second read from being queued while one is still on the worker; ApplyPolled
    // clears it.
    if (polling_ || !watching_)
        return;
    polling_ = true;
    worker_->Run(
        [window = this, seen = seenMs_, seenEvent = seenEventMs_](HistoryWorker::Context& context) {
            Kept polled;
            polled.taken = context.lock.StillTakenByAnother();
            polled.takenLine = context.lock.TakenLine();
            polled.hosts = context.lock.ReadHolder().hosts;
            const int64_t now = NowMs();
            // after + 1 skips the row already applied, which has exactly the time after.
            for (const auto& [host, after] : seen)
                polled.rows[host] =
                    context.store.Read(host, after + 1, now, HistoryStore::Resolution::Samples);
            // A host the other monitor added since the last poll has no mark yet; its latest
            // kKeepMs is read as on open.
            for (const std::string& host : polled.hosts)
                if (!seen.count(host))
                    polled.rows[host] = context.store.Read(host, now - MonitorHostTable::kKeepMs,
                                                           now, HistoryStore::Resolution::Samples);
            // Only events newer than the newest one shown, so none is listed twice.
            polled.events = context.store.Events(seenEvent + 1, now);
            context.post([window, polled = std::move(polled)]() mutable {
                window->ApplyPolled(std::move(polled));
            });
        });
}

// Applies one poll's result; clearing polling_ first lets the next timer tick queue another read.
void MonitorWindow::ApplyPolled(Kept polled) {
    polling_ = false;
    // Add returns true only for a host new to the table; it is preloaded, marked, and its rows
    // removed so the loop below does not apply them a second time.
    for (const std::string& host : polled.hosts)
        if (table_.Add(host)) {
            table_.Preload(host, polled.rows[host]);
            const auto& rows = polled.rows[host];
            // With no rows the mark is now, unlike the hour-old mark on open, so the next poll
            // reads only from here on.
            seenMs_[host] = rows.empty() ? NowMs() : rows.back().timeMs;
            polled.rows.erase(host);
        }
    for (const auto& [host, rows] : polled.rows) {
        const MonitorHostTable::Host* known = table_.Find(host);
        if (!known)
            continue;
        // The rows carry no state, so each is applied under the host's current state; changes of
        // state come from the events below.
        for (const HistoryRow& row : rows)
            table_.Apply(host, row.address, row.timeMs, row.rttMs, known->state);
        if (!rows.empty())
            seenMs_[host] = rows.back().timeMs;
    }
    for (const HistoryEvent& event : polled.events) {
        if (table_.Find(event.host))
            table_.StateChanged(event.host, event.to, event.timeMs);
        ShowEvent(event);
        seenEventMs_ = std::max(seenEventMs_, event.timeMs);
    }
    // When the holder has let go, polling stops but the window stays read-only; reopening it
    // starts a monitor of its own.
    if (!polled.taken) {
        poll_->stop();
        Status->setText(QStringLiteral("The monitor that wrote %1 has ended; open this window "
                                       "again to monitor here")
                            .arg(QString::fromStdString(setup_.dbPath)));
    }
    dirty_ = true;
}

// Every option comes from setup_, so interval, timeout and alert rules changed earlier carry over
// to a newly started monitor.
void MonitorWindow::StartMonitor(const std::vector<std::string>& hosts) {
    MonitorOptions options;
    options.hosts = hosts;
    options.intervalMs = setup_.intervalMs;
    options.timeoutMs = setup_.timeoutMs;
    options.rules = setup_.rules;
    // Assigning replaces any previous monitor; its results still reach the same sink through the
    // same post target.
    thread_ = std::make_unique<MonitorThread>(
        options, setup_.dbPath, *sink_, [target = post_target_](std::function<void()> call) {
            // Queued to the window's thread while the window lives; Qt drops what is still
            // queued when it goes, and nothing is queued after.
            std::lock_guard lock(target->mutex);
            if (target->window)
                QMetaObject::invokeMethod(target->window, std::move(call), Qt::QueuedConnection);
        });
    // Runs on the window's thread, as the monitor posts its failure through the same poster.
    thread_->OnFailure = [this](const std::string& message) {
        Status->setText(QString::fromStdString(message));
    };
}

// Builds the widgets and layouts and then wires the signals; the signals are connected last so
// setting initial values fires no handler.
void MonitorWindow::BuildControls() {
    HostsEdit = new QLineEdit(this);
    HostsEdit->setAccessibleName(QStringLiteral("Hosts to add"));
    HostsEdit->setAccessibleDescription(
        QStringLiteral("Names or addresses, separated by spaces or commas"));
    HostsEdit->setPlaceholderText(
        QStringLiteral("Names or addresses, separated by spaces or commas"));
    AddButton = new QPushButton(QStringLiteral("&Add"), this);
    AddButton->setAccessibleDescription(QStringLiteral("Starts monitoring the hosts typed"));
    RemoveButton = new QPushButton(QStringLiteral("&Remove"), this);
    RemoveButton->setAccessibleDescription(QStringLiteral("Stops monitoring the selected hosts"));
    IntervalBox = new QDoubleSpinBox(this);
    // Seconds from a tenth to an hour, in steps of a tenth.
    IntervalBox->setRange(0.1, 3600);
    IntervalBox->setDecimals(1);
    IntervalBox->setSingleStep(0.1);
    IntervalBox->setSuffix(QStringLiteral(" s"));
    // The stored interval in milliseconds shown as seconds: 1500 ms shows as 1.5 s.
    IntervalBox->setValue(double(setup_.intervalMs) / 1000.0);
    IntervalBox->setAccessibleName(QStringLiteral("Interval"));
    RangeBox = new QComboBox(this);
    for (const Range& range : Ranges())
        RangeBox->addItem(QString::fromLatin1(range.name));
    RangeBox->setAccessibleName(QStringLiteral("Range"));
    LogScaleBox = new QCheckBox(QStringLiteral("&Logarithmic scale"), this);
    LogScaleBox->setAccessibleDescription(
        QStringLiteral("Each tenfold of latency takes the same height, so one slow host does "
                       "not flatten the others"));
    // Checked by default; the chart is told the same value once it exists.
    LogScaleBox->setChecked(true);
    ResetZoomButton = new QPushButton(QStringLiteral("Reset &zoom"), this);
    ResetZoomButton->setAccessibleDescription(QStringLiteral("Shows the whole range again"));
    // Enabled only when the chart reports a zoomed view.
    ResetZoomButton->setEnabled(false);
    AlertsButton = new QPushButton(QStringLiteral("A&lerts..."), this);
    AlertsButton->setAccessibleDescription(
        QStringLiteral("When a host's state changes, and how often it may notify"));
    ExportButton = new QPushButton(QStringLiteral("&Export..."), this);
    ExportButton->setAccessibleDescription(
        QStringLiteral("Saves the selected host's shown history as CSV or JSON"));

    auto* hostsLabel = new QLabel(QStringLiteral("&Hosts:"), this);
    hostsLabel->setBuddy(HostsEdit);
    auto* intervalLabel = new QLabel(QStringLiteral("&Interval:"), this);
    intervalLabel->setBuddy(IntervalBox);
    auto* rangeLabel = new QLabel(QStringLiteral("Ra&nge:"), this);
    rangeLabel->setBuddy(RangeBox);
    auto* top = new QHBoxLayout;
    top->addWidget(hostsLabel);
    top->addWidget(HostsEdit, 1);
    top->addWidget(AddButton);
    top->addWidget(RemoveButton);
    top->addSpacing(12);
    top->addWidget(intervalLabel);
    top->addWidget(IntervalBox);
    auto* second = new QHBoxLayout;
    second->addWidget(rangeLabel);
    second->addWidget(RangeBox);
    second->addWidget(ResetZoomButton);
    second->addWidget(LogScaleBox);
    second->addStretch(1);
    second->addWidget(AlertsButton);
    second->addWidget(ExportButton);

    model_ = new MonitorHostModel(this);
    HostTable = new QTableView(this);
    HostTable->setModel(model_);
    HostTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    HostTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    HostTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HostTable->verticalHeader()->hide();
    QHeaderView* header = HostTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The host column takes the spare width; the others fit their contents.
    header->setSectionResizeMode(MonitorHostModel::Host, QHeaderView::Stretch);
    HostTable->setAccessibleName(QStringLiteral("Hosts"));
    HostTable->setAccessibleDescription(
        QStringLiteral("One row per host: host, state, last, average, minimum and maximum "
                       "latency, jitter and loss over the range, and the time since the last "
                       "change of state"));
    // A new selection changes which hosts the chart draws and whether Remove is enabled, so the
    // views are redrawn at once instead of on the next tick.
    connect(HostTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        dirty_ = true;
        RefreshViews();
    });

    Chart = new MonitorChart(this);
    Chart->SetLogScale(LogScaleBox->isChecked());
    EventList = new QListWidget(this);
    EventList->setAccessibleName(QStringLiteral("Events"));
    EventList->setAccessibleDescription(QStringLiteral("Each change of state, newest first"));
    // An event longer than the list is wide wraps rather than running off its right edge.
    EventList->setWordWrap(true);
    EventList->setResizeMode(QListView::Adjust);
    EventList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is at least as wide as a typical event line plus the frame on both sides, the
    // vertical scroll bar and a small margin.
    EventList->setMinimumWidth(EventList->fontMetrics().horizontalAdvance(QStringLiteral(
                                   "2026-12-31 23:59:59  198.51.100.100: Degraded -> Down")) +
                               2 * EventList->frameWidth() +
                               EventList->verticalScrollBar()->sizeHint().width() + 16);
    Status = new QLabel(this);
    Status->setAccessibleName(QStringLiteral("Status"));
    // Lets the user select and copy a message shown there.
    Status->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);

    auto* lower = new QSplitter(Qt::Horizontal, this);
    lower->addWidget(Chart);
    lower->addWidget(EventList);
    // Chart and events share the lower half 3:2; table and lower half share the height 2:3.
    lower->setStretchFactor(0, 3);
    lower->setStretchFactor(1, 2);
    lower->setChildrenCollapsible(false);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(HostTable);
    splitter->addWidget(lower);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(second);
    layout->addWidget(splitter, 1);
    layout->addWidget(Status);
    resize(1100, 720);

    connect(AddButton, &QPushButton::clicked, this, [this] {
        AddHosts(HostsEdit->text());
        HostsEdit->clear();
    });
    // Return in the hosts field adds the typed hosts, as the button does.
    connect(HostsEdit, &QLineEdit::returnPressed, AddButton, &QPushButton::click);
    connect(RemoveButton, &QPushButton::clicked, this, &MonitorWindow::RemoveSelected);
    // Seconds to milliseconds, rounded: 0.3 s becomes 300 ms; a running monitor takes the new
    // interval at once.
    connect(IntervalBox, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        setup_.intervalMs = int64_t(std::llround(seconds * 1000));
        if (thread_)
            thread_->Control().SetIntervalMs(setup_.intervalMs);
    });
    connect(RangeBox, &QComboBox::currentIndexChanged, this, &MonitorWindow::RangeChanged);
    connect(ResetZoomButton, &QPushButton::clicked, Chart, &MonitorChart::ResetView);
    connect(LogScaleBox, &QCheckBox::toggled, Chart, &MonitorChart::SetLogScale);
    // A zoom or pan changes what the chart shows, so the reset button follows it and the views are
    // marked for redraw.
    connect(Chart, &MonitorChart::ViewChanged, this, [this] {
        ResetZoomButton->setEnabled(Chart->Zoomed());
        dirty_ = true;
    });
    connect(ExportButton, &QPushButton::clicked, this, &MonitorWindow::ExportClicked);
    // The desktop's keys: close the window, and save (here, export) what it shows.
    new QShortcut(QKeySequence::Close, this, this, &QWidget::close);
    // Parented to the Export button and triggering its click, so the shortcut also respects the
    // button's enabled state.
    new QShortcut(QKeySequence::Save, ExportButton, ExportButton, &QPushButton::click);
    connect(AlertsButton, &QPushButton::clicked, this, &MonitorWindow::AlertsClicked);
}

// Modal; the rules change only when the dialog is accepted.
void MonitorWindow::AlertsClicked() {
    AlertSettingsDialog dialog(setup_.rules, setup_.notifyEveryMs, this);
    if (dialog.exec() == QDialog::Accepted)
        SetAlerts(dialog.Rules(), dialog.NotifyEveryMs());
}

// Rules go to setup_ for a monitor started later, to the throttle for the period, and to the
// running monitor if there is one.
void MonitorWindow::SetAlerts(const AlertRules& rules, int64_t notifyEveryMs) {
    setup_.rules = rules;
    setup_.notifyEveryMs = notifyEveryMs;
    throttle_.SetPeriodMs(notifyEveryMs);
    if (thread_)
        thread_->Control().SetRules(rules);
}

// Gives out the same sink the monitor thread posts to, so results can be fed in without a thread
// of its own.
MonitorSink& MonitorWindow::Feed() {
    return *sink_;
}

// True only while a MonitorThread exists and its thread is joinable.
bool MonitorWindow::Running() const {
    return thread_ && thread_->Running();
}

// Splits the text into hosts; a host already in the table is skipped because Add returns false,
// and with nothing new nothing further happens.
void MonitorWindow::AddHosts(const QString& text) {
    if (watching_)
        return; // the other monitor's hosts are its own
    std::vector<std::string> added;
    for (const std::string& host : SplitHostList(text.toStdString()))
        if (table_.Add(host))
            added.push_back(host);
    if (added.empty())
        return;
    // Monitored before: its latest hour comes back with it, read on the worker.
    worker_->Run([window = this, added](HistoryWorker::Context& context) {
        const int64_t now = NowMs();
        for (const std::string& host : added) {
            auto rows = context.store.Read(host, now - MonitorHostTable::kKeepMs, now,
                                           HistoryStore::Resolution::Samples);
            if (!rows.empty())
                context.post([window, host, rows = std::move(rows)] {
                    window->table_.Preload(host, rows);
                    window->dirty_ = true;
                });
        }
    });
    // Before the first read the host stays in the table only; ApplyKept later starts the monitor
    // with it and saves it.
    if (!loaded_)
        return; // monitored and saved with what was kept, once it has been read
    // A running monitor takes just the new hosts; otherwise a new monitor starts with every name
    // in the table, if the setup allows it.
    if (Running())
        thread_->Control().AddHosts(added);
    else if (setup_.runMonitor)
        StartMonitor(table_.Names());
    SaveHosts();
    dirty_ = true;
    RefreshViews();
}

// Each host actually removed from the table is also removed from the running monitor; if none was,
// nothing is saved or redrawn.
void MonitorWindow::RemoveHosts(const std::vector<std::string>& hosts) {
    if (watching_)
        return; // the other monitor's hosts are its own
    bool removed = false;
    for (const std::string& host : hosts)
        if (table_.Remove(host)) {
            if (thread_)
                thread_->Control().RemoveHost(host);
            removed = true;
        }
    if (!removed)
        return;
    // Clears the incremental figures and the notification throttle for each named host, so a host
    // added again starts fresh.
    for (const std::string& host : hosts) {
        following_.erase(host);
        throttle_.Forget(host);
    }
    if (table_.Hosts().empty())
        thread_.reset(); // stopped, not waited for; the next host starts another
    SaveHosts();
    dirty_ = true;
    RefreshViews();
}

void MonitorWindow::RemoveSelected() {
    RemoveHosts(SelectedHosts());
}

// Saving before the first read would replace the saved list with only the typed hosts, and while
// watching the list belongs to the other monitor.
void MonitorWindow::SaveHosts() {
    if (!loaded_ || watching_)
        return;
    worker_->Run([hosts = table_.Names()](HistoryWorker::Context& context) {
        context.store.SaveMonitoredHosts(hosts);
        context.lock.SetHosts(hosts); // for a window opened beside this one's monitor
    });
}

// Maps selected table rows to host names through the model, skipping any row index beyond the
// model's rows.
std::vector<std::string> MonitorWindow::SelectedHosts() const {
    std::vector<std::string> hosts;
    const QModelIndexList rows = HostTable->selectionModel()->selectedRows();
    for (const QModelIndex& index : rows)
        if (size_t(index.row()) < model_->Rows().size())
            hosts.push_back(model_->Rows()[size_t(index.row())].host);
    return hosts;
}

// The first selected host, else the first host in the table, else an empty string when the table
// is empty.
std::string MonitorWindow::ChosenHost() const {
    const std::vector<std::string> selected = SelectedHosts();
    if (!selected.empty())
        return selected.front();
    return table_.Hosts().empty() ? std::string() : table_.Hosts().front().host;
}

void MonitorWindow::Stop() {
    if (thread_)
        thread_->Stop();
}

// A zoom belongs to the old range, so it is dropped before the views redraw.
void MonitorWindow::RangeChanged() {
    Chart->ResetView();
    dirty_ = true;
    RefreshViews();
}

// Live ranges come straight from the table's memory; longer ones join a cached store read with
// memory rows newer than that read.
std::vector<HistoryRow> MonitorWindow::RangeRows(const std::string& host, int64_t fromMs,
                                                 int64_t toMs) {
    const int range = RangeBox->currentIndex();
    if (Ranges()[size_t(range)].ms <= kLiveMs)
        return table_.RowsIn(host, fromMs, toMs);
    // A long range is minute roll-ups (at most 43 200 rows per host for 30 days), read on the
    // worker again once a minute, not at every refresh; memory fills in meanwhile.
    const int64_t now = NowMs();
    auto it = stored_.find(host);
    // fresh means the cache holds this range for this host; a cache older than kStoreReadMs is
    // still used while a new read is on its way.
    const bool fresh = it != stored_.end() && it->second.range == range;
    // reading_ keeps one read per host outstanding; a range change while it is pending waits until
    // it lands.
    if ((!fresh || now - it->second.atMs >= kStoreReadMs) && !reading_.count(host)) {
        reading_.insert(host);
        const int64_t span = Ranges()[size_t(range)].ms;
        worker_->Run([window = this, host, range, now, span](HistoryWorker::Context& context) {
            // Read without the Samples resolution asked for elsewhere, for the whole span ending
            // at the time of the request.
            auto rows = context.store.Read(host, now - span, now);
            context.post([window, host, range, now, rows = std::move(rows)]() mutable {
                window->reading_.erase(host);
                // Stored with its range and request time, which decide freshness on later calls.
                window->stored_[host] = Stored{range, now, std::move(rows)};
                window->dirty_ = true;
            });
        });
    }
    static const std::vector<HistoryRow> kNone;
    // With no cache for this range the store contributes nothing, and memory alone covers the
    // range until the read arrives.
    const std::vector<HistoryRow>& kept = fresh ? it->second.rows : kNone;
    // What arrived since the read, from memory.
    std::vector<HistoryRow> rows;
    rows.reserve(kept.size());
    for (const HistoryRow& row : kept)
        if (row.timeMs >= fromMs && row.timeMs <= toMs)
            rows.push_back(row);
    // Memory fills in from where the last stored row ends: a row at t spanning 60 s gives t + 60
    // 000 ms; a zero span gives t + 1.
    const int64_t after =
        rows.empty() ? fromMs : rows.back().timeMs + std::max<int64_t>(1, rows.back().spanS * 1000);
    for (HistoryRow& row : table_.RowsIn(host, after, toMs))
        rows.push_back(std::move(row));
    return rows;
}

// Held notifications are released first, on every tick, even when nothing else changed.
void MonitorWindow::RefreshViews() {
    for (const HistoryEvent& held : throttle_.Due(NowMs()))
        SendNotification(held);
    if (!dirty_)
        return;
    dirty_ = false;
    const int64_t now = NowMs();
    // max(0, …) reads index 0 when the combo box has no current item.
    const Range& range = Ranges()[size_t(std::max(0, RangeBox->currentIndex()))];
    const int64_t from = now - range.ms;

    const std::vector<std::string> selected = SelectedHosts();
    const std::set<std::string> chosen(selected.begin(), selected.end());
    std::vector<MonitorHostModel::Row> rows;
    std::vector<MonitorChart::Series> series;
    const int rangeIndex = std::max(0, RangeBox->currentIndex());
    const bool live = range.ms <= kLiveMs;
    // One model row per table host, in the table's order; chart series only for the chosen hosts.
    for (const MonitorHostTable::Host& host : table_.Hosts()) {
        MonitorHostModel::Row row;
        row.host = host.host;
        row.address = host.address;
        row.problem = host.problem;
        row.state = host.state;
        row.changedMs = host.changedMs;
        std::vector<HistoryRow> data;
        if (live) {
            // Only what arrived since the last refresh is added, only what left the range taken
            // away: an hour of 100 hosts is not summed again a few times a second.
            Following& f = following_[host.host];
            const SampleLog& log = *host.recent;
            // appended counts samples ever added to the host, so the difference is the count since
            // the last refresh: 1 200 then 1 203 gives 3.
            size_t fresh = size_t(host.appended - f.appended);
            // A new range or a changed loads count makes the running figures start again over the
            // whole log.
            if (f.range != rangeIndex || f.loads != host.loads) {
                f.figures.Reset();
                f.range = rangeIndex;
                f.loads = host.loads;
                fresh = log.size();
            }
            f.appended = host.appended;
            // Folds in the fresh samples and drops those older than from, so the figures cover the
            // range.
            f.figures.Advance(log, fresh, from);
            row.figures = f.figures.Figures();
        } else {
            data = RangeRows(host.host, from, now);
            row.figures = SummariseRows(data);
        }
        rows.push_back(std::move(row));
        // No selection charts every host.
        if (chosen.empty() || chosen.count(host.host)) {
            QString label = IsolatedText(host.host);
            if (!host.address.empty() && host.address != host.host)
                label +=
                    QStringLiteral(" (") + QString::fromStdString(host.address) + QLatin1Char(')');
            // The live ranges hand over the samples themselves; the chart decimates them.
            series.push_back({label, std::move(data), live ? host.recent : nullptr});
        }
    }
    {
        // Keeps the selection by host across a change in the number of rows.
        const QSignalBlocker quiet(HostTable->selectionModel());
        // The blocker keeps reselection from firing selectionChanged, whose handler would call
        // RefreshViews again; rows are reselected by host only when the row count changed.
        const bool reset = rows.size() != model_->Rows().size();
        model_->SetRows(std::move(rows), now);
        if (reset) {
            for (int r = 0; r < model_->rowCount(); ++r)
                if (chosen.count(model_->Rows()[size_t(r)].host))
                    HostTable->selectionModel()->select(model_->index(r, 0),
                                                        QItemSelectionModel::Select |
                                                            QItemSelectionModel::Rows);
        }
    }
    // The chart keeps its colours by host: one per host in the table's order.
    Chart->SetSeries(std::move(series), from, now, QString::fromLatin1(range.name));
    // Remove needs a selection and a monitor of this window's own; Export needs any host.
    RemoveButton->setEnabled(!watching_ && !selected.empty());
    ExportButton->setEnabled(!table_.Hosts().empty());
}

// Newest at the top; a change to Down uses the palette's down colour; the list is trimmed from the
// bottom to kMaxEventsShown.
void MonitorWindow::ShowEvent(const HistoryEvent& event) {
    auto* item = new QListWidgetItem(EventText(event));
    if (event.to == HostState::Down)
        item->setForeground(ChartColours::For(EventList->palette()).down);
    EventList->insertItem(0, item);
    while (EventList->count() > kMaxEventsShown)
        delete EventList->takeItem(EventList->count() - 1);
}

// Hands the event to the throttle, which returns it when it may be sent now and otherwise holds it
// for Due in RefreshViews.
void MonitorWindow::Notify(const HistoryEvent& event) {
    // The first verdict on a host that answers is no news; every other change is.
    if (event.from == HostState::Unknown && event.to == HostState::Up)
        return;
    // A host notifies at most once a period; a change meanwhile is told when it is over.
    if (const auto now = throttle_.Offer(event, NowMs()))
        SendNotification(*now);
}

// Title "host is State"; body names host, address when different, both states and the time of the
// change.
void MonitorWindow::SendNotification(const HistoryEvent& event) {
    QString who = IsolatedText(event.host);
    if (!event.address.empty() && event.address != event.host)
        who += QStringLiteral(" (") + QString::fromStdString(event.address) + QLatin1Char(')');
    setup_.notifier->Notify(
        QStringLiteral("%1 is %2")
            .arg(IsolatedText(event.host), QString::fromLatin1(HostStateName(event.to))),
        QStringLiteral("%1 went from %2 to %3 at %4.")
            .arg(
                who, QString::fromLatin1(HostStateName(event.from)),
                QString::fromLatin1(HostStateName(event.to)),
                QDateTime::fromMSecsSinceEpoch(event.timeMs).toString(QStringLiteral("HH:mm:ss"))));
}

// Exports the zoomed view when zoomed, else the whole range; rows are checked against the bounds
// again and given the host's name and, when missing, its known address.
void MonitorWindow::ExportTo(const QString& path, const std::string& host) {
    std::vector<HistoryRow> rows;
    const MonitorHostTable::Host* known = table_.Find(host);
    const int64_t now = NowMs();
    const int64_t from =
        Chart->Zoomed() ? Chart->ViewFrom() : now - Ranges()[size_t(RangeBox->currentIndex())].ms;
    const int64_t to = Chart->Zoomed() ? Chart->ViewTo() : now;
    for (HistoryRow& row : RangeRows(host, from, to)) {
        if (row.timeMs < from || row.timeMs > to)
            continue;
        row.host = host;
        if (row.address.empty() && known)
            row.address = known->address;
        rows.push_back(std::move(row));
    }
    std::ostringstream text;
    // A .csv extension in any case gives CSV; any other name gives JSON.
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        WriteHistoryCsv(text, rows);
    else
        WriteHistoryJson(text, rows);
    // Errors here propagate to ExportClicked, which shows them.
    SaveFileReplacing(path.toStdString(), text.str());
}

// Does nothing with no host or a cancelled dialog; a failure shows a message box and leaves the
// status unchanged.
void MonitorWindow::ExportClicked() {
    const std::string host = ChosenHost();
    if (host.empty())
        return;
    if (!exportDialog_.Execute(this))
        return;
    const QString path = exportDialog_.FileName;
    try {
        ExportTo(path, host);
        Status->setText(
            QStringLiteral("Exported %1 to %2").arg(QString::fromStdString(host), path));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

// Choices are saved and the monitor stopped before the close completes; with WA_DeleteOnClose the
// destructor follows.
void MonitorWindow::closeEvent(QCloseEvent* event) {
    SaveChoices();
    Stop();
    QWidget::closeEvent(event);
}
