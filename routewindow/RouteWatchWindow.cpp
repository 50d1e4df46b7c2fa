/*
 * A window that watches the route to one target, showing its hops in a table, one hop's latencies
 * in a chart and that hop's figures as selectable text. Results from the RouteWatchThread are
 * queued to the window's thread by the lambda built in StartWatch and reach Sink, which updates
 * table_ and sets dirty_. A 100 ms timer then refreshes the model, chart and figures only when
 * dirty_ is set, so a burst of results costs one redraw. Changing the probe kind, port or flows
 * stops the watch, detaches its post target, replaces the table and starts a new watch. The
 * interval and maximum hops go to the running watch's control without a restart.
 */
#include "RouteWatchWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>

#include "Exception.h"
#include "FileReplace.h"
#include "LatencyChart.h"
#include "RouteExport.h"
#include "RouteHopModel.h"
#include "RouteWatchThread.h"
#include "SparklineDelegate.h"
#include "WindowAccessibleRole.h"
#include "WindowSettings.h"

namespace {

// The views follow the table at most this often, however short the interval.
constexpr int kRefreshMs = 100;

} // namespace

// Where the watch's thread posts: this window while it lives. The thread may outlive it.
struct RouteWatchWindow::PostTarget {
    // Held by the watch thread while it reads window to post, and by the window while it clears
    // it.
    std::mutex mutex;
    QObject* window = nullptr;
};

// Results arrive here on the window's thread.
class RouteWatchWindow::Sink : public RouteWatchSink {
public:
    explicit Sink(RouteWatchWindow& window) : window_(window) {}
    // Every table change only marks the views dirty; the timer redraws them. SendFailed instead
    // shows its message at once and leaves the table alone.
    void RoundSent(uint64_t round, int hops) override {
        window_.table_.RoundSent(round, hops);
        window_.dirty_ = true;
    }
    void ProbeSettled(const ProbeOutcome& outcome) override {
        window_.table_.Apply(outcome);
        window_.dirty_ = true;
    }
    void RoundSettled(uint64_t round) override {
        window_.table_.RoundSettled(round);
        window_.dirty_ = true;
    }
    void NameResolved(const std::string& address, const std::string& name) override {
        window_.table_.SetName(address, name);
        window_.dirty_ = true;
    }
    void AsnResolved(const std::string& address, const AsnInfo& info) override {
        window_.table_.SetAsn(address, info);
        window_.dirty_ = true;
    }
    void SendFailed(const std::string& message) override {
        window_.Status->setText(QString::fromStdString(message));
    }

private:
    RouteWatchWindow& window_;
};

RouteWatchWindow::RouteWatchWindow(Setup setup, QWidget* parent)
    : QWidget(parent, Qt::Window), setup_(std::move(setup)), sink_(std::make_unique<Sink>(*this)) {
    // Before the title: setting it may already ask for the window's accessible interface.
    InstallWindowAccessibleRole();
    setAttribute(Qt::WA_DeleteOnClose);
    // The title names the target as typed, or the target's own text when nothing was typed.
    const QString shown =
        QString::fromStdString(setup_.typed.empty() ? setup_.target.Text() : setup_.typed);
    setWindowTitle(QStringLiteral("Watch Route - ") + shown);
    setAccessibleName(windowTitle());
    BuildControls();
    StartWatch();

    exportDialog_.Title = QStringLiteral("Export the route as");
    exportDialog_.Filter = QStringLiteral("JSON [*.json]|*.json|CSV [*.csv]|*.csv");
    exportDialog_.DefaultExt = QStringLiteral("json");
    exportDialog_.FileName = QStringLiteral("route.json");
    exportDialog_.InitialDir = QStringLiteral(".");

    // Parented to the window, so it stops and goes with it.
    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &RouteWatchWindow::RefreshViews);
    refresh_->start();
}

void RouteWatchWindow::StartWatch() {
    RouteWatchOptions options;
    options.target = setup_.target;
    options.intervalMs = setup_.intervalMs;
    options.maxHops = setup_.maxHops;
    options.probeTimeoutMs = setup_.probeTimeoutMs;
    options.kind = setup_.kind;
    options.port = setup_.port;
    options.flows = setup_.flows;
    options.asnLookups = setup_.asnLookups;
    options.asn = setup_.asn;
    // A fresh target for each watch, so an old watch's target can be cleared without touching the
    // new one's.
    post_target_ = std::make_shared<PostTarget>();
    post_target_->window = this;
    thread_ = std::make_unique<RouteWatchThread>(
        options, *sink_, [target = post_target_](std::function<void()> call) {
            // Queued to the window's thread while the window lives; Qt drops what is still
            // queued when it goes, and nothing is queued after. A watch replaced by another
            // has its target cleared: what it queued before is dropped when it runs.
            std::lock_guard lock(target->mutex);
            // Checked under the lock, so once the window clears it no further call can be queued.
            if (target->window)
                QMetaObject::invokeMethod(
                    target->window,
                    [target, call = std::move(call)] {
                        // Checked again when the call runs on the window's thread, where the
                        // target is cleared. This drops calls queued by a watch that has since
                        // been replaced.
                        if (target->window)
                            call();
                    },
                    Qt::QueuedConnection);
        });
    // Runs only through the thread's owner check, which is cleared when the RouteWatchThread is
    // destroyed.
    thread_->OnFailure = [this](const std::string& message) {
        Status->setText(QString::fromStdString(message));
        PauseButton->setEnabled(false);
    };
}

void RouteWatchWindow::SetProbe(ProbeKind kind, uint16_t port, int flows) {
    // ICMP echo has no port and a single flow. Other kinds keep flows between 1 and kMostFlows, so
    // 0 becomes 1.
    const bool icmp = kind == ProbeKind::IcmpEcho;
    setup_.kind = kind;
    setup_.port = icmp ? 0 : port;
    setup_.flows = icmp ? 1 : std::clamp(flows, 1, kMostFlows);
    {
        // Blocked so that setting the boxes does not fire ProbeChosen or editingFinished, which
        // would call SetProbe again.
        const QSignalBlocker quietKind(ProbeBox);
        const QSignalBlocker quietPort(PortBox);
        const QSignalBlocker quietFlows(FlowsBox);
        ProbeBox->setCurrentIndex(int(kind));
        PortBox->setValue(ProbePortOf(kind, setup_.port));
        PortBox->setEnabled(!icmp);
        FlowsBox->setValue(setup_.flows);
        FlowsBox->setEnabled(!icmp);
    }
    // The old watch ends on its own thread; nothing it still posts reaches the new table.
    Stop();
    {
        // Cleared before the table is replaced, so results the old watch already queued are
        // dropped instead of landing in the new table.
        std::lock_guard lock(post_target_->mutex);
        post_target_->window = nullptr;
    }
    // Assigned in place: model_ and Chart keep references to table_ and see the empty table at
    // once.
    table_ = RouteTable();
    // Interval and maximum hops are read from the boxes, which may have changed since the last
    // start.
    setup_.intervalMs = int(std::lround(IntervalBox->value() * 1000));
    setup_.maxHops = MaxHopsBox->value();
    PauseButton->setEnabled(true);
    PauseButton->setText(QStringLiteral("&Pause"));
    Status->clear();
    StartWatch();
    dirty_ = true;
    RefreshViews();
}

void RouteWatchWindow::ProbeChosen() {
    const auto kind = ProbeKind(ProbeBox->currentIndex());
    // Another kind starts at its own default port.
    const uint16_t port = kind == setup_.kind ? uint16_t(PortBox->value()) : 0;
    SetProbe(kind, port, FlowsBox->value());
}

// The target is cleared before Stop, so nothing more runs against a window being destroyed.
RouteWatchWindow::~RouteWatchWindow() {
    {
        std::lock_guard lock(post_target_->mutex);
        post_target_->window = nullptr;
    }
    Stop();
}

void RouteWatchWindow::BuildControls() {
    PauseButton = new QPushButton(QStringLiteral("&Pause"), this);
    PauseButton->setAccessibleDescription(QStringLiteral("Pauses or resumes the probes"));
    ResetButton = new QPushButton(QStringLiteral("&Reset"), this);
    ResetButton->setAccessibleDescription(QStringLiteral("Starts every hop's figures again"));
    IntervalBox = new QDoubleSpinBox(this);
    // From kMinWatchIntervalMs up to an hour, in tenths of a second.
    IntervalBox->setRange(kMinWatchIntervalMs / 1000.0, 3600);
    IntervalBox->setDecimals(1);
    IntervalBox->setSingleStep(0.1);
    IntervalBox->setSuffix(QStringLiteral(" s"));
    IntervalBox->setValue(setup_.intervalMs / 1000.0);
    IntervalBox->setAccessibleName(QStringLiteral("Interval"));
    MaxHopsBox = new QSpinBox(this);
    MaxHopsBox->setRange(1, kWatchHopLimit);
    MaxHopsBox->setValue(setup_.maxHops);
    MaxHopsBox->setAccessibleName(QStringLiteral("Maximum hops"));
    ProbeBox = new QComboBox(this);
    // In ProbeKind's order.
    ProbeBox->addItems({QStringLiteral("ICMP echo"), QStringLiteral("UDP"), QStringLiteral("TCP")});
    ProbeBox->setCurrentIndex(int(setup_.kind));
    ProbeBox->setAccessibleName(QStringLiteral("Probe kind"));
    PortBox = new QSpinBox(this);
    // ICMP echo uses no port or flows, so both boxes start disabled for it.
    PortBox->setRange(1, 65535);
    PortBox->setValue(ProbePortOf(setup_.kind, setup_.port));
    PortBox->setEnabled(setup_.kind != ProbeKind::IcmpEcho);
    PortBox->setAccessibleName(QStringLiteral("Port"));
    FlowsBox = new QSpinBox(this);
    FlowsBox->setRange(1, kMostFlows);
    FlowsBox->setValue(setup_.flows);
    FlowsBox->setEnabled(setup_.kind != ProbeKind::IcmpEcho);
    FlowsBox->setAccessibleName(QStringLiteral("Flows"));
    FlowsBox->setAccessibleDescription(
        QStringLiteral("Fixed flows (source ports) probed in turn, one per round"));
    ExportButton = new QPushButton(QStringLiteral("&Export..."), this);
    ExportButton->setAccessibleDescription(
        QStringLiteral("Saves the table and the history as CSV or JSON"));

    auto* intervalLabel = new QLabel(QStringLiteral("&Interval:"), this);
    intervalLabel->setBuddy(IntervalBox);
    auto* hopsLabel = new QLabel(QStringLiteral("&Max hops:"), this);
    hopsLabel->setBuddy(MaxHopsBox);
    auto* controls = new QHBoxLayout;
    controls->addWidget(PauseButton);
    controls->addWidget(ResetButton);
    controls->addSpacing(12);
    controls->addWidget(intervalLabel);
    controls->addWidget(IntervalBox);
    controls->addWidget(hopsLabel);
    controls->addWidget(MaxHopsBox);
    auto* probeLabel = new QLabel(QStringLiteral("Pro&be:"), this);
    probeLabel->setBuddy(ProbeBox);
    auto* portLabel = new QLabel(QStringLiteral("P&ort:"), this);
    portLabel->setBuddy(PortBox);
    controls->addWidget(probeLabel);
    controls->addWidget(ProbeBox);
    controls->addWidget(portLabel);
    controls->addWidget(PortBox);
    auto* flowsLabel = new QLabel(QStringLiteral("F&lows:"), this);
    flowsLabel->setBuddy(FlowsBox);
    controls->addWidget(flowsLabel);
    controls->addWidget(FlowsBox);
    controls->addStretch(1);
    controls->addWidget(ExportButton);

    model_ = new RouteHopModel(table_, this);
    HopTable = new QTableView(this);
    HopTable->setModel(model_);
    HopTable->setItemDelegateForColumn(RouteHopModel::History, new SparklineDelegate(HopTable));
    HopTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    HopTable->setSelectionMode(QAbstractItemView::SingleSelection);
    HopTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HopTable->verticalHeader()->hide();
    // The figures take the room their texts need, the host column that of a long IPv6 address
    // with its name below, and the sparklines the rest.
    QHeaderView* header = HopTable->horizontalHeader();
    header->setStretchLastSection(true);
    // Hop through Jitter, except Host, fit their contents. History, the last section, stretches.
    for (int column = RouteHopModel::Hop; column < RouteHopModel::History; ++column)
        if (column != RouteHopModel::Host)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Host gets the width of a long IPv6 address plus two characters.
    header->resizeSection(RouteHopModel::Host,
                          HopTable->fontMetrics().horizontalAdvance(
                              QStringLiteral("2001:db8:ffff:ffff:ffff::ffff__")));
    // The AS column is shown only when lookups are on, since it is empty otherwise.
    HopTable->setColumnHidden(RouteHopModel::As, !setup_.asnLookups);
    HopTable->setAccessibleName(QStringLiteral("Hops"));
    HopTable->setAccessibleDescription(
        QStringLiteral("One row per hop: address, loss, sent, last, average, best, worst, "
                       "standard deviation and jitter"));
    connect(HopTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RouteWatchWindow::SelectionChanged);

    // Shares table_ with the model, and follows the table's selection through SelectionChanged.
    Chart = new LatencyChart(table_, this);
    Figures = new QLabel(this);
    Figures->setAccessibleName(QStringLiteral("Chosen hop's figures"));
    Figures->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    Status = new QLabel(this);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(HopTable);
    splitter->addWidget(Chart);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(splitter, 1);
    layout->addWidget(Figures);
    layout->addWidget(Status);
    resize(1040, 620);
    // The default size, replaced by the saved one when there is one.
    RestoreWindowSize(setup_.settings.get(), *this, QStringLiteral("WatchRoute/size"));
    Chart->SetIntervalMs(setup_.intervalMs);

    connect(PauseButton, &QPushButton::clicked, this, &RouteWatchWindow::TogglePause);
    connect(ResetButton, &QPushButton::clicked, this, &RouteWatchWindow::ResetStatistics);
    connect(ExportButton, &QPushButton::clicked, this, &RouteWatchWindow::ExportClicked);
    // The desktop's keys: close the window, and save (here, export) what it shows.
    new QShortcut(QKeySequence::Close, this, this, &QWidget::close);
    new QShortcut(QKeySequence::Save, ExportButton, ExportButton, &QPushButton::click);
    // The chart's axis and the running watch both take the new interval. The watch is not
    // restarted and keeps its table.
    connect(IntervalBox, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        Chart->SetIntervalMs(int(std::lround(seconds * 1000)));
        if (thread_)
            thread_->Control().SetIntervalMs(int(std::lround(seconds * 1000)));
    });
    connect(MaxHopsBox, &QSpinBox::valueChanged, this, [this](int hops) {
        if (thread_)
            thread_->Control().SetMaxHops(hops);
    });
    connect(ProbeBox, &QComboBox::currentIndexChanged, this, &RouteWatchWindow::ProbeChosen);
    // The port counts once typed in full: each keystroke would start the watch again.
    connect(PortBox, &QSpinBox::editingFinished, this, [this] {
        // Compared with the effective port: after a kind change setup_.port is 0, while the box
        // shows that kind's default number. An unchanged value does not restart the watch.
        if (setup_.kind != ProbeKind::IcmpEcho &&
            PortBox->value() != ProbePortOf(setup_.kind, setup_.port))
            SetProbe(setup_.kind, uint16_t(PortBox->value()), setup_.flows);
    });
    connect(FlowsBox, &QSpinBox::editingFinished, this, [this] {
        if (setup_.kind != ProbeKind::IcmpEcho && FlowsBox->value() != setup_.flows)
            SetProbe(setup_.kind, setup_.port, FlowsBox->value());
    });
}

bool RouteWatchWindow::Paused() const {
    // False when no watch was started.
    return thread_ && thread_->Control().Paused();
}

bool RouteWatchWindow::Running() const {
    return thread_ && thread_->Running();
}

void RouteWatchWindow::TogglePause() {
    if (!Running())
        return;
    // Only while running: after a failure the Pause button is disabled and toggling does nothing.
    const bool pause = !Paused();
    thread_->Control().SetPaused(pause);
    PauseButton->setText(pause ? QStringLiteral("Res&ume") : QStringLiteral("&Pause"));
    Status->setText(pause ? QStringLiteral("Paused.") : QString());
}

void RouteWatchWindow::ResetStatistics() {
    table_.Reset();
    dirty_ = true;
    // Redrawn at once rather than waiting for the timer, so the cleared figures show immediately.
    RefreshViews();
}

void RouteWatchWindow::Stop() {
    if (thread_)
        thread_->Stop();
}

// The whole file is built in memory first, then written by SaveFileReplacing. Its failures reach
// ExportClicked as exceptions.
void RouteWatchWindow::ExportTo(const QString& path) {
    std::ostringstream text;
    // A .csv name in any case gives CSV; any other name gives JSON.
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        WriteRouteCsv(text, table_, true, setup_.asnLookups);
    } else {
        RouteExportInfo info;
        info.target = setup_.target.Text();
        info.name = setup_.typed;
        info.intervalSeconds = IntervalBox->value();
        WriteRouteJson(text, table_, info, setup_.asnLookups);
    }
    SaveFileReplacing(path.toStdString(), text.str());
}

void RouteWatchWindow::ExportClicked() {
    if (!exportDialog_.Execute(this))
        return;
    // A failed export shows its message in a box, and the status line keeps its old text.
    const QString path = exportDialog_.FileName;
    try {
        ExportTo(path);
        Status->setText(QStringLiteral("Exported to ") + path);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

void RouteWatchWindow::SelectionChanged() {
    const QModelIndexList rows = HopTable->selectionModel()->selectedRows();
    // No selection gives 0, which follows the target. The chart takes the hop's number, not its
    // row.
    const HopRecord* hop = rows.isEmpty() ? nullptr : model_->RecordAt(rows.first().row());
    Chart->SetHop(hop ? hop->hop : 0);
    Figures->setText(Chart->TextEquivalent());
}

void RouteWatchWindow::RefreshViews() {
    if (!dirty_)
        return;
    dirty_ = false;
    // The chart's hop is kept before the model may reset, which clears the selection.
    const int chosen = Chart->ChosenHop();
    {
        // Without the blocker, the reset's selection change would reach SelectionChanged and
        // switch the chart back to the target.
        const QSignalBlocker quiet(HopTable->selectionModel());
        model_->Refresh();
        // Hop n is row n - 1, selected again after the reset.
        if (chosen > 0 && chosen <= model_->rowCount())
            HopTable->selectRow(chosen - 1);
    }
    // Worked example: chosen hop 5 with a table now of 3 rows (after a new probe or a shorter
    // route) falls back to the target.
    if (chosen > model_->rowCount())
        Chart->SetHop(0);
    Chart->Refresh();
    Figures->setText(Chart->TextEquivalent());
}

// The size is saved before the window closes. With WA_DeleteOnClose the destructor follows and
// clears the post target.
void RouteWatchWindow::closeEvent(QCloseEvent* event) {
    SaveWindowSize(setup_.settings.get(), *this, QStringLiteral("WatchRoute/size"));
    Stop();
    QWidget::closeEvent(event);
}

void RouteWatchWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window like the Close key.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
