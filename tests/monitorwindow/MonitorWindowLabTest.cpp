// The monitor window in the lab: opened from Tools > Monitor Hosts... beside the main
// window's own ping, one at a time; three scripted hosts (answering, slow, silent) read Up, Up
// with its latency, and Down through assistive technology; an outage shows as Down and back Up
// in the events and the notifications; the hosts and their history are there after a restart.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "FakeAddressSource.h"
#include "HistoryStore.h"
#include "Lab.h"
#include "LabPeer.h"
#include "LineMemo.h"
#include "MonitorChart.h"
#include "MonitorHostModel.h"
#include "MonitorWindow.h"
#include "QtTestWait.h"
#include "RecordingNotifier.h"
#include "RecordingSoundPlayer.h"
#include "RetiredThreads.h"
#include "sdMainForm.h"

namespace {

constexpr char kAnswering[] = "198.51.100.10";
constexpr char kSlow[] = "198.51.100.11";
constexpr char kSilent[] = "198.51.100.12";
constexpr char kPinged[] = "198.51.100.60";
constexpr int kSlowMs = 200;

// The cell as assistive technology reads it.
QString AccessibleCell(QTableView* table, int row, int column) {
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(table);
    if (!view || !view->tableInterface())
        return QStringLiteral("(no table)");
    QAccessibleInterface* cell = view->tableInterface()->cellAt(row, column);
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
}

int RowOf(const MonitorWindow& window, const std::string& host) {
    const auto& rows = window.Model()->Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].host == host)
            return int(i);
    return -1;
}

HostState StateOf(MonitorWindow& window, const std::string& host) {
    window.RefreshViews();
    const int row = RowOf(window, host);
    return row < 0 ? HostState::Unknown : window.Model()->Rows()[size_t(row)].state;
}

QStringList EventTexts(const MonitorWindow& window) {
    QStringList texts;
    for (int i = 0; i < window.EventList->count(); ++i)
        texts << window.EventList->item(i)->text();
    return texts;
}

class MonitorWindowLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        ASSERT_TRUE(data_.isValid());
        setenv("XDG_DATA_HOME", data_.path().toLocal8Bit().constData(), 1);
        peer_ = std::make_unique<LabPeer>();
        peer_->Echo(kAnswering);
        peer_->Echo(kSlow, kSlowMs);
        peer_->Silent(kSilent);
        peer_->Echo(kPinged);
    }
    void TearDown() override {
        form_.reset();
        RetiredThreads::Instance().JoinAll();
    }

    void OpenMainWindow() {
        TsdMainForm::Services services;
        services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
        services.Sound = std::make_shared<RecordingSoundPlayer>();
        form_ = std::make_unique<TsdMainForm>(std::move(services));
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    std::unique_ptr<MonitorWindow> OpenWindow() {
        MonitorWindow::Setup setup;
        setup.dbPath = data_.filePath(QStringLiteral("monitor.db")).toStdString();
        setup.intervalMs = 200;
        setup.timeoutMs = 600;
        setup.rules.downAfter = 3;
        setup.rules.upAfter = 2;
        setup.rules.holdMs = 0; // the scripted outage, each change as soon as it shows
        setup.notifyEveryMs = 0;
        setup.notifier = notifier_;
        auto window = std::make_unique<MonitorWindow>(setup);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        return window;
    }

    // `sondrel-cli monitor ARGS... --db <the window's file>` running beside the window.
    pid_t StartConsoleMonitor(const std::vector<std::string>& args) {
        const std::string db = data_.filePath(QStringLiteral("monitor.db")).toStdString();
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::string> all = {SONDREL_CLI, "monitor"};
            all.insert(all.end(), args.begin(), args.end());
            all.insert(all.end(), {"--db", db});
            std::vector<char*> argv;
            for (std::string& arg : all)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::execv(SONDREL_CLI, argv.data());
            ::_exit(127);
        }
        return pid;
    }

    QTemporaryDir data_;
    std::unique_ptr<LabPeer> peer_;
    std::unique_ptr<TsdMainForm> form_;
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

TEST_F(MonitorWindowLab, OpensFromTheMenuOnceBesideTheMainWindowsPingAndComesBackWithItsHosts) {
    OpenMainWindow();
    form_->MonitorHosts1->trigger();
    QPointer<MonitorWindow> window = form_->MonitorHostsWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Sondrel Monitor"));
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window)->role(), QAccessible::Window);
    EXPECT_EQ(window->HostsEdit->accessibleName(), QStringLiteral("Hosts to add"));
    form_->MonitorHosts1->trigger();
    EXPECT_EQ(form_->findChildren<MonitorWindow*>().size(), 1) << "raised, not opened again";

    // A pasted list, added with Enter.
    QTest::keyClicks(window->HostsEdit, QStringLiteral("198.51.100.10, 198.51.100.11"));
    QTest::keyClick(window->HostsEdit, Qt::Key_Return);
    EXPECT_TRUE(window->HostsEdit->text().isEmpty());
    ASSERT_EQ(window->Table().Hosts().size(), 2u);
    ASSERT_TRUE(WaitFor([&] { return window->Rounds() >= 3; }, 10000));

    // The main window's ping goes on beside it, each taking only its own answers.
    form_->AddressEdit->setText(QString::fromLatin1(kPinged));
    form_->PingBtnClick();
    ASSERT_TRUE(WaitForCommandEnd(*form_));
    const QStringList lines = form_->ResultsMemo->Lines();
    EXPECT_EQ(lines.filter(QStringLiteral("Reply from 198.51.100.60")).size(), 4)
        << lines.join('\n').toStdString();

    // Remove takes the selected host off.
    window->HostTable->selectRow(RowOf(*window, kSlow));
    QTest::mouseClick(window->RemoveButton, Qt::LeftButton);
    ASSERT_EQ(window->Table().Hosts().size(), 1u);
    const size_t sent = peer_->EchoRequestsTo(kSlow).size();
    QTest::qWait(2500);
    EXPECT_LE(peer_->EchoRequestsTo(kSlow).size(), sent + 1) << "still probed after removal";

    window->close();
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }, 5000));
    EXPECT_EQ(form_->MonitorHostsWindow(), nullptr);
    const size_t stopped = peer_->EchoRequestsTo(kAnswering).size();
    QTest::qWait(1500);
    EXPECT_LE(peer_->EchoRequestsTo(kAnswering).size(), stopped + 1) << "closing stops it";

    // Opened again (the same data folder): the host is back, with what it answered.
    form_->MonitorHosts1->trigger();
    window = form_->MonitorHostsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitFor([&] { return window->Loaded(); }, 5000));
    ASSERT_EQ(window->Table().Names(), std::vector<std::string>{kAnswering});
    window->RefreshViews();
    EXPECT_GE(window->Model()->Rows()[0].figures.sent, 3);
    window->close();
}

TEST_F(MonitorWindowLab, ThreeHostsOutageEventsNotificationsAndARestart) {
    auto window = OpenWindow();
    window->AddHosts(QStringLiteral("198.51.100.10 198.51.100.11,198.51.100.12"));
    ASSERT_TRUE(WaitFor(
        [&] {
            return StateOf(*window, kAnswering) == HostState::Up &&
                   StateOf(*window, kSlow) == HostState::Up &&
                   StateOf(*window, kSilent) == HostState::Down;
        },
        15000));
    ASSERT_TRUE(WaitFor([&] { return window->Rounds() >= 8; }, 10000));
    window->RefreshViews();

    // The rows through assistive technology: the states, and the slow host's latency.
    const int answering = RowOf(*window, kAnswering), slow = RowOf(*window, kSlow),
              silent = RowOf(*window, kSilent);
    EXPECT_EQ(AccessibleCell(window->HostTable, answering, MonitorHostModel::State), "Up");
    EXPECT_EQ(AccessibleCell(window->HostTable, slow, MonitorHostModel::State), "Up");
    EXPECT_EQ(AccessibleCell(window->HostTable, silent, MonitorHostModel::State), "Down");
    EXPECT_EQ(AccessibleCell(window->HostTable, silent, MonitorHostModel::Loss), "100.0 %");
    const double slowAverage =
        AccessibleCell(window->HostTable, slow, MonitorHostModel::Average).toDouble();
    EXPECT_NEAR(slowAverage, kSlowMs, 60);
    EXPECT_LT(AccessibleCell(window->HostTable, answering, MonitorHostModel::Average).toDouble(),
              50);
    // The chart's text: the range, and each host's average and loss.
    const QString chart =
        QAccessible::queryAccessibleInterface(window->Chart)->text(QAccessible::Description);
    EXPECT_TRUE(chart.startsWith(QStringLiteral("Last 5 min: 198.51.100.10: average ")))
        << chart.toStdString();
    EXPECT_TRUE(chart.contains(QStringLiteral("198.51.100.12: average none, loss 100.0 %")))
        << chart.toStdString();

    // An outage of the answering host: Down, then Up again, as events and notifications.
    peer_->Silent(kAnswering);
    ASSERT_TRUE(WaitFor([&] { return StateOf(*window, kAnswering) == HostState::Down; }, 10000));
    peer_->Echo(kAnswering);
    ASSERT_TRUE(WaitFor([&] { return StateOf(*window, kAnswering) == HostState::Up; }, 10000));
    const QStringList events = EventTexts(*window);
    EXPECT_EQ(events.filter(QStringLiteral("198.51.100.10: Up -> Down")).size(), 1)
        << events.join('\n').toStdString();
    EXPECT_EQ(events.filter(QStringLiteral("198.51.100.10: Down -> Up")).size(), 1);
    EXPECT_TRUE(events.first().contains(QStringLiteral("Down -> Up"))) << "newest first";
    EXPECT_EQ(notifier_->Count(QStringLiteral("198.51.100.10 is Down")), 1u);
    EXPECT_EQ(notifier_->Count(QStringLiteral("198.51.100.10 is Up")), 1u)
        << "back up, not the first answer";
    EXPECT_EQ(notifier_->Count(QStringLiteral("198.51.100.12 is Down")), 1u);
    EXPECT_EQ(notifier_->Count(QStringLiteral("198.51.100.11 is Up")), 0u);

    // The export: the shown range of one host, in the history schema.
    window->RefreshViews();
    const QString csv = data_.filePath(QStringLiteral("answering.csv"));
    window->ExportTo(csv, kAnswering);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 10);
    EXPECT_EQ(rows[0], QStringLiteral("host,address,time,span_s,sent,lost,rtt_ms,min_ms,max_ms,"
                                      "stddev_ms"));
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("198.51.100.10,198.51.100.10,")));
    EXPECT_GE(rows.filter(QStringLiteral(",0,1,1,,")).size(), 3) << "the outage's losses";

    // Closed and opened again: the hosts, their latest samples and the events are back.
    const uint64_t sentBefore = window->Model()->Rows()[size_t(answering)].figures.sent;
    window->close();
    window.reset();
    auto again = OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return again->Loaded(); }, 5000));
    ASSERT_EQ(again->Table().Names(), (std::vector<std::string>{kAnswering, kSlow, kSilent}));
    again->RefreshViews();
    const auto& restored = again->Model()->Rows();
    EXPECT_GE(uint64_t(restored[0].figures.sent), sentBefore - 1);
    EXPECT_NEAR(*restored[1].figures.average, kSlowMs, 60);
    EXPECT_EQ(restored[2].figures.LossPercent(), 100);
    EXPECT_GE(EventTexts(*again).filter(QStringLiteral("198.51.100.10: Up -> Down")).size(), 1);
    // The longer ranges read the store.
    again->RangeBox->setCurrentIndex(2);
    EXPECT_TRUE(WaitFor(
        [&] {
            again->RefreshViews();
            return again->Model()->Rows()[0].figures.sent >= 10;
        },
        5000));
    EXPECT_TRUE(again->Chart->TextEquivalent().startsWith(QStringLiteral("Last 24 h: ")));
}

// A console monitor already writes the window's file: the window shows that monitor's host and
// its rows as they come, says so, offers nothing to change, and probes nothing itself (neither
// that host a second time nor the one it monitored last).
TEST_F(MonitorWindowLab, BesideARunningConsoleMonitorItShowsThatMonitorReadOnly) {
    {
        HistoryStore::Options options;
        options.path = data_.filePath(QStringLiteral("monitor.db")).toStdString();
        HistoryStore(options).SaveMonitoredHosts({kSlow});
    }
    const pid_t console = StartConsoleMonitor({kAnswering, "--interval", "0.2"});
    ASSERT_GT(console, 0);
    ASSERT_TRUE(peer_->WaitForEchoRequestsTo(kAnswering, 3, 10000));

    auto window = OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return window->Loaded(); }, 5000));
    EXPECT_TRUE(window->Watching());
    EXPECT_EQ(window->Table().Names(), std::vector<std::string>{kAnswering});
    const std::string status = window->Status->text().toStdString();
    EXPECT_NE(status.find("is being written by sondrel-cli monitor (process " +
                          std::to_string(console) + ")"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("read-only"), std::string::npos) << status;
    EXPECT_FALSE(window->AddButton->isEnabled());
    window->HostTable->selectRow(0);
    window->RefreshViews();
    EXPECT_FALSE(window->RemoveButton->isEnabled());

    // Its rows arrive as the console writes them.
    window->RefreshViews();
    const int atOpen = window->Model()->Rows()[0].figures.sent;
    const size_t sent = peer_->EchoRequestsTo(kAnswering).size();
    ASSERT_TRUE(WaitFor(
        [&] {
            window->RefreshViews();
            return window->Model()->Rows()[0].figures.sent >= atOpen + 8;
        },
        10000));
    const size_t during = peer_->EchoRequestsTo(kAnswering).size() - sent;
    const int shown = window->Model()->Rows()[0].figures.sent - atOpen;
    // One monitor's pace (one request per 0.2 s): a second monitor would double it.
    EXPECT_LE(during, size_t(shown) + 4) << "a second monitor probes the same host";
    EXPECT_EQ(peer_->EchoRequestsTo(kSlow).size(), 0u) << "the window's own host was probed";

    ::kill(console, SIGTERM);
    ::waitpid(console, nullptr, 0);
    ASSERT_TRUE(WaitFor([&] { return window->Status->text().contains("has ended"); }, 5000));
    window->close();
}

} // namespace
