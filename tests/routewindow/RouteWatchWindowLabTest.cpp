// Tools > Watch Route... in the lab: the window follows the scripted path while the main
// window pings another lab host, neither taking the other's replies; pause, reset, export;
// Esc stops every probe.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeAddressSource.h"
#include "InputQuery.h"
#include "Lab.h"
#include "LabDnsServer.h"
#include "LabPeer.h"
#include "LabRouters.h"
#include "LabUser.h"
#include "LatencyChart.h"
#include "LineMemo.h"
#include "MonitorWindow.h"
#include "QtTestWait.h"
#include "RawSocketHelperClient.h"
#include "RecordingSoundPlayer.h"
#include "RetiredThreads.h"
#include "RouteHopModel.h"
#include "RouteWatchWindow.h"
#include "ScriptedPath.h"
#include "sdMainForm.h"

namespace {

namespace path = scripted_path;

constexpr char kPinged[] = "198.51.100.60";
// The stalling helper answers a send here only after 1.5 s.
constexpr char kStalled[] = "198.51.100.77";

// Ends the test run with a message when the window's thread has not come back in time: a
// window that hangs for good cannot fail a test by itself.
class HangWatch {
public:
    HangWatch(int seconds, const char* what)
        : thread_([this, seconds, what] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::seconds(seconds), [&] { return done_; })) {
                  std::fprintf(stderr, "The window hung: %s (still waiting after %d s)\n", what,
                               seconds);
                  std::_Exit(1);
              }
          }) {}
    ~HangWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// ICMP only through the (stalling) helper, for the window's thread and every thread it
// starts: no raw-socket right, no datagram sockets.
class SlowHelperOnly {
public:
    SlowHelperOnly() { RawSocketHelperClient::Instance().SetHelperPath(STALLING_HELPER_PATH); }
    ~SlowHelperOnly() { RawSocketHelperClient::Instance().Stop(); }

private:
    lab::WithoutRawSocketRight withoutRight_;
    lab::PingGroups groups_ = lab::PingGroups::RefuseAll();
};

class RouteWatchWindowLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        lab::WriteHosts("127.0.0.1\tlocalhost\n198.51.100.50\ttarget.lab\n");
        peer_ = std::make_unique<LabPeer>();
        path::Script(*peer_, 10);
        peer_->Echo(kPinged);
        TsdMainForm::Services services;
        services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
        services.Sound = std::make_shared<RecordingSoundPlayer>();
        form_ = std::make_unique<TsdMainForm>(std::move(services));
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    void TearDown() override {
        form_.reset();
        InputQueryAnswers::Clear();
    }

    // Opens Tools > Watch Route... for `typed`, at 0.1 s per round.
    RouteWatchWindow* Open(const QString& typed) {
        InputQueryAnswers::Push(typed);
        form_->WatchRoute1->trigger();
        WaitForCommandEnd(*form_);
        const auto windows = form_->WatchWindows();
        if (windows.isEmpty())
            return nullptr;
        RouteWatchWindow* window = windows.back();
        window->IntervalBox->setValue(0.1);
        return window;
    }

    std::unique_ptr<LabPeer> peer_;
    std::unique_ptr<TsdMainForm> form_;
};

TEST_F(RouteWatchWindowLab, FollowsThePathBesideTheMainWindowsPingAndStopsOnEsc) {
    RouteWatchWindow* window = Open(QStringLiteral("target.lab"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Watch Route - target.lab"));
    // Assistive technology announces it as a window, as it does the main window.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window)->role(), QAccessible::Window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form_.get())->role(), QAccessible::Window);
    EXPECT_EQ(window->Target(), path::kTarget);

    // The main window pings another host meanwhile; its answers and the watch's stay apart.
    ASSERT_TRUE(WaitFor([&] { return window->Table().Rounds() >= 3; }, 10000));
    form_->AddressEdit->setText(QString::fromLatin1(kPinged));
    form_->PingBtnClick();
    ASSERT_TRUE(WaitForCommandEnd(*form_));
    const QStringList lines = form_->ResultsMemo->Lines();
    EXPECT_EQ(lines.filter(QStringLiteral("Reply from 198.51.100.60")).size(), 4)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("timed out")).size(), 0);

    ASSERT_TRUE(WaitFor([&] { return window->Table().Rounds() >= 25; }, 20000));
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto& hops = window->Table().Hops();
            return hops.size() == size_t(path::kHops) && hops[3].stats.Settled() >= 20;
        },
        10000));
    window->RefreshViews();
    const auto& hops = window->Table().Hops();
    RouteHopModel* model = window->Model();
    ASSERT_EQ(model->rowCount(), path::kHops);
    EXPECT_TRUE(model->Text(0, RouteHopModel::Host).contains(path::kFirstChanged));
    EXPECT_TRUE(model->Text(0, RouteHopModel::Host).contains(path::kFirst));
    EXPECT_NEAR(hops[1].LossPercent(), path::kLossShare, 8);
    EXPECT_NEAR(*hops[2].stats.Average(), 30, 8);
    EXPECT_EQ(model->Text(3, RouteHopModel::Host), QStringLiteral("??? (no answer)"));
    // Every probe to the target was answered, and only by the target: no ping reply taken.
    ASSERT_EQ(hops[4].addresses.size(), 1u);
    EXPECT_EQ(hops[4].Current()->address, path::kTarget);
    EXPECT_EQ(hops[4].Current()->name, "target.lab");
    EXPECT_EQ(hops[4].stats.Lost(), 0u);
    EXPECT_TRUE(window->Figures->text().startsWith(QStringLiteral("Hop 5 (198.51.100.50): last ")))
        << window->Figures->text().toStdString();

    // Esc closes the window, and nothing more goes out.
    QPointer<RouteWatchWindow> alive(window);
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }, 5000));
    const size_t sent = peer_->EchoRequestsTo(path::kTarget).size();
    QTest::qWait(800);
    EXPECT_EQ(peer_->EchoRequestsTo(path::kTarget).size(), sent);
}

TEST_F(RouteWatchWindowLab, PauseResumeResetAndExportReadBack) {
    RouteWatchWindow* window = Open(QString::fromLatin1(path::kTarget));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return window->Table().Rounds() >= 5; }, 10000));

    QTest::mouseClick(window->PauseButton, Qt::LeftButton);
    EXPECT_TRUE(window->Paused());
    QTest::qWait(300);
    const size_t paused = peer_->EchoRequestsTo(path::kTarget).size();
    const uint64_t rounds = window->Table().Rounds();
    QTest::qWait(600);
    EXPECT_EQ(peer_->EchoRequestsTo(path::kTarget).size(), paused);
    EXPECT_EQ(window->Table().Rounds(), rounds);

    QTest::mouseClick(window->ResetButton, Qt::LeftButton);
    EXPECT_EQ(window->Model()->rowCount(), 0);
    EXPECT_EQ(window->Table().Rounds(), 0u);

    QTest::mouseClick(window->PauseButton, Qt::LeftButton);
    EXPECT_FALSE(window->Paused());
    ASSERT_TRUE(WaitFor([&] { return window->Table().Rounds() >= 6; }, 10000));
    window->Stop();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto& hops = window->Table().Hops();
            return hops.size() == size_t(path::kHops);
        },
        5000));
    QTest::qWait(100); // what the thread posted before it stopped
    const auto& hops = window->Table().Hops();
    for (const auto& hop : hops)
        EXPECT_LE(hop.stats.Settled(), window->Table().Rounds()) << "nothing from before the reset";

    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("route.json"));
    const QString csv = dir.filePath(QStringLiteral("route.csv"));
    window->ExportTo(json);
    window->ExportTo(csv);
    QFile jsonFile(json);
    ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
    const auto root = nlohmann::json::parse(jsonFile.readAll().toStdString());
    EXPECT_EQ(root["target"], path::kTarget);
    ASSERT_EQ(root["hops"].size(), hops.size());
    for (size_t i = 0; i < hops.size(); ++i) {
        EXPECT_EQ(root["hops"][i]["sent"], hops[i].sent);
        EXPECT_EQ(root["hops"][i]["history"].size(), hops[i].history.Size());
    }
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(csvFile.readAll()).split('\n', Qt::SkipEmptyParts);
    size_t samples = 0;
    for (const auto& hop : hops)
        samples += hop.history.Size();
    EXPECT_EQ(size_t(rows.size()), 1 + hops.size() + samples);
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("hop,1,,")));
    window->close();
}

TEST_F(RouteWatchWindowLab, AnUnknownHostIsAnInputErrorAndOpensNoWindow) {
    QString reported;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            reported = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    closer.start(20);
    InputQueryAnswers::Push(QStringLiteral("no-such-host.lab"));
    form_->WatchRoute1->trigger();
    ASSERT_TRUE(WaitForCommandEnd(*form_));
    EXPECT_EQ(reported, QStringLiteral("Sondrel Input Error|Unknown host no-such-host.lab."));
    EXPECT_TRUE(form_->WatchWindows().isEmpty());
    EXPECT_TRUE(peer_->EchoRequests().empty());
}

TEST_F(RouteWatchWindowLab, SeveralWindowsAtOnceEachCountTheirOwnAnswers) {
    RouteWatchWindow* first = Open(QString::fromLatin1(path::kTarget));
    RouteWatchWindow* second = Open(QString::fromLatin1(path::kTarget));
    ASSERT_TRUE(first && second && first != second);
    ASSERT_TRUE(WaitFor(
        [&] { return first->Table().Rounds() >= 10 && second->Table().Rounds() >= 10; }, 15000));
    first->Stop();
    second->Stop();
    QTest::qWait(100);
    for (RouteWatchWindow* window : {first, second}) {
        const auto& hops = window->Table().Hops();
        ASSERT_EQ(hops.size(), size_t(path::kHops));
        // The target's probes: one answer each, never more than were sent.
        EXPECT_LE(hops[4].stats.Received(), window->Table().Rounds());
        EXPECT_GE(hops[4].stats.Received(), window->Table().Rounds() - 1);
    }
}

// Esc in a watch window while the main window's ping waits on a slow helper: the helper's
// wait dispatches no events (so Esc is handled after it), and closing does not wait for the
// watch's thread, which may be waiting for the helper's lock.
TEST_F(RouteWatchWindowLab, ClosingAWatchWhileThePingWaitsOnASlowHelperHangsNothing) {
    SlowHelperOnly helperOnly;
    RouteWatchWindow* window = Open(QString::fromLatin1(path::kTarget));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return window->Table().Rounds() >= 2; }, 10000));
    QPointer<RouteWatchWindow> alive(window);
    form_->RunState.ping.hostPingTimeout = 200;
    form_->AddressEdit->setText(QString::fromLatin1(kStalled));
    QTimer::singleShot(300, window, [window] { QTest::keyClick(window, Qt::Key_Escape); });
    {
        HangWatch watch(30, "Ping with a watch window closed during it");
        form_->PingBtnClick();
        ASSERT_TRUE(WaitForCommandEnd(*form_));
        ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }, 5000));
    }
    const QStringList lines = form_->ResultsMemo->Lines();
    EXPECT_EQ(lines.filter(QStringLiteral("Request timed out.")).size(), 4)
        << lines.join('\n').toStdString();
    RetiredThreads::Instance().JoinAll();
}

// Closing a window whose thread is inside a slow exchange with the helper returns at once;
// the thread finishes later under the process's owner, and what it posts then reaches no
// window.
TEST_F(RouteWatchWindowLab, ClosingNeverWaitsForTheWatchsThread) {
    SlowHelperOnly helperOnly;
    RouteWatchWindow* window = Open(QString::fromLatin1(kStalled)); // every send is slow
    ASSERT_NE(window, nullptr);
    QTest::qWait(300);
    QPointer<RouteWatchWindow> alive(window);
    {
        HangWatch watch(30, "closing a watch window");
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }, 1000));
        EXPECT_EQ(RetiredThreads::Instance().JoinFinished(), 1u)
            << "closed before its thread ended";
        RetiredThreads::Instance().JoinAll();
    }
    QTest::qWait(50); // anything it posted on its way out
    EXPECT_TRUE(form_->WatchWindows().isEmpty());
}

// Watch Route's lookup lets events through; a command started meanwhile is refused, not run
// inside it.
TEST_F(RouteWatchWindowLab, NoCommandStartsInsideWatchRoutesLookup) {
    LabDnsServer dns(std::chrono::milliseconds(800)); // the name takes 0.8 s to look up
    dns.Add("slow-name.lab", path::kTarget);
    bool busy = false;
    QTimer::singleShot(200, form_.get(), [&] {
        busy = form_->IsBusy();
        form_->AddressEdit->setText(QString::fromLatin1(kPinged));
        form_->Ping1->trigger();
        QTest::mouseClick(form_->PingBtn, Qt::LeftButton);
    });
    RouteWatchWindow* window = Open(QStringLiteral("slow-name.lab"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(busy);
    EXPECT_GT(dns.Queries(), 0);
    EXPECT_TRUE(peer_->EchoRequestsTo(kPinged).empty());
    EXPECT_TRUE(form_->ResultsMemo->Lines().isEmpty())
        << form_->ResultsMemo->Lines().join('\n').toStdString();
    EXPECT_FALSE(form_->IsBusy());
    window->close();
}

} // namespace

namespace {

// Options > Look Up Networks (AS) and the zones named in the options: a new Watch Route
// window shows the AS column and fills it as the lab's name server answers.
TEST_F(RouteWatchWindowLab, TheAsColumnFillsAsTheLookupsAnswer) {
    LabDnsServer dns(std::chrono::milliseconds(0));
    lab::SetHostsLookup("files"); // the reverse names never ask the server
    dns.AddTxt("201.113.0.203.o.lab.test", "64510 | 203.0.113.0/24 | ZZ | lab | 2020-01-01");
    dns.AddTxt("211.113.0.203.o.lab.test", "64510 | 203.0.113.0/24 | ZZ | lab | 2020-01-01");
    dns.AddTxt("50.100.51.198.o.lab.test", "64511 | 198.51.100.0/24 | ZZ | lab | 2020-01-01");
    dns.AddTxt("AS64510.n.lab.test", "64510 | ZZ | lab | 2020-01-01 | FIRST-NET First Lab, ZZ");
    dns.AddTxt("AS64511.n.lab.test", "64511 | ZZ | lab | 2020-01-01 | TARGET-NET Target Lab, ZZ");

    // Off at the start: the column is there but hidden.
    RouteWatchWindow* off = Open(QString::fromLatin1(path::kTarget));
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(off->HopTable->isColumnHidden(RouteHopModel::As));
    off->close();

    InputQueryAnswers::Push(QStringLiteral(" o.lab.test,o6.lab.test,n.lab.test "));
    form_->AsnZones1->trigger();
    form_->AsnLookups1->trigger();
    ASSERT_TRUE(form_->AsnLookups1->isChecked());
    RouteWatchWindow* window = Open(QString::fromLatin1(path::kTarget));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->HopTable->isColumnHidden(RouteHopModel::As));
    RouteHopModel* model = window->Model();
    ASSERT_TRUE(WaitFor(
        [&] {
            window->RefreshViews();
            return model->rowCount() == path::kHops &&
                   model->Text(path::kHops - 1, RouteHopModel::As) ==
                       QStringLiteral("AS64511 TARGET-NET Target Lab, ZZ");
        },
        10000))
        << "rows " << model->rowCount() << ", queries " << dns.Queries() << ", last row's AS \""
        << model->Text(model->rowCount() - 1, RouteHopModel::As).toStdString() << "\"";
    EXPECT_TRUE(model->Text(0, RouteHopModel::As).startsWith(QStringLiteral("AS64510 FIRST-NET")));
    EXPECT_EQ(model->Text(1, RouteHopModel::As), QString()); // no record for the lossy router
    EXPECT_EQ(model->Text(3, RouteHopModel::As), QString()); // a silent hop
    window->close();

    // The main window's trace, through a real router, shows the network after the address.
    LabRouters routers(1);
    dns.AddTxt("2.113.0.203.o.lab.test", "64512 | 203.0.113.0/30 | ZZ | lab | 2020-01-01");
    dns.AddTxt("AS64512.n.lab.test", "64512 | ZZ | lab | 2020-01-01 | ROUTER-NET Router, ZZ");
    form_->ResultsMemo->ClearLines();
    InputQueryAnswers::Push(QString::fromStdString(routers.EndAddress()));
    form_->TraceRoute1->trigger();
    ASSERT_TRUE(WaitForCommandEnd(*form_));
    const QString lines = form_->ResultsMemo->Lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("\t203.0.113.2 [AS64512 ROUTER-NET]\t")))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(QString::fromStdString("\t" + routers.EndAddress() + "\t")))
        << lines.toStdString(); // no record: nothing after the address
}

// The Probe box: a target that drops echo requests stays silent to the ICMP watch; TCP (port
// 443 when chosen) starts afresh and the target's refusal is its answer; the Flows box, for
// UDP and TCP only, starts it afresh again on that many flows.
TEST_F(RouteWatchWindowLab, SwitchingToTcpReachesATargetThatDropsEcho) {
    LabRoutersConfig config;
    config.routers = 2;
    config.endIgnoresEcho = true;
    LabRouters routers(config);
    const std::string end = routers.EndAddress();
    RouteWatchWindow* window = Open(QString::fromStdString(end));
    ASSERT_NE(window, nullptr);
    window->MaxHopsBox->setValue(4);
    EXPECT_EQ(window->Kind(), ProbeKind::IcmpEcho);
    EXPECT_FALSE(window->PortBox->isEnabled());
    EXPECT_FALSE(window->FlowsBox->isEnabled());
    // Answers from the target at its hop (the third) since the table last started.
    const auto targetAnswers = [&] {
        const auto& hops = window->Table().Hops();
        return hops.size() >= 3 && hops[2].Current() != nullptr && hops[2].Current()->address == end
                   ? hops[2].stats.Received()
                   : uint64_t(0);
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto& hops = window->Table().Hops();
            return window->Table().Rounds() >= 5 && hops.size() >= 2 && hops[1].Current() &&
                   hops[1].loss.settled >= 3;
        },
        10000));
    EXPECT_EQ(window->Table().Hops()[1].Current()->address, LabRouters::RouterAddress(2));
    EXPECT_EQ(targetAnswers(), 0u) << "the target drops echo requests";

    window->ProbeBox->setCurrentIndex(int(ProbeKind::Tcp));
    EXPECT_EQ(window->Kind(), ProbeKind::Tcp);
    EXPECT_EQ(window->PortBox->value(), 443);
    EXPECT_TRUE(window->PortBox->isEnabled());
    EXPECT_TRUE(window->FlowsBox->isEnabled());
    EXPECT_LT(window->Table().Rounds(), 5u) << "the table started afresh";
    ASSERT_TRUE(WaitFor([&] { return targetAnswers() >= 3; }, 10000))
        << "rounds " << window->Table().Rounds();

    window->FlowsBox->setValue(3);
    emit window->FlowsBox->editingFinished();
    EXPECT_EQ(window->Flows(), 3);
    EXPECT_EQ(window->Kind(), ProbeKind::Tcp);
    ASSERT_TRUE(WaitFor([&] { return targetAnswers() >= 6; }, 10000))
        << "every flow reaches the target";
    EXPECT_EQ(window->Table().Hops()[2].addresses.size(), 1u);

    // Back to ICMP echo: one flow, no port.
    window->ProbeBox->setCurrentIndex(int(ProbeKind::IcmpEcho));
    EXPECT_EQ(window->Flows(), 1);
    EXPECT_EQ(window->Port(), 0);
    EXPECT_FALSE(window->FlowsBox->isEnabled());
    window->close();
}

// An event stamped when a thread other than the window's posted it.
class StampedEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    StampedEvent() : QEvent(Kind()), posted(std::chrono::steady_clock::now()) {}
    std::chrono::steady_clock::time_point posted;
};

// On the window's thread: how late each stamped event was dispatched.
class LatenessProbe : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != StampedEvent::Kind())
            return QObject::event(e);
        latenessMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                      static_cast<StampedEvent*>(e)->posted)
                .count());
        return true;
    }
    std::vector<double> latenessMs;
};

// Posts a stamped event every 5 ms from its own thread while it lives, as the display
// connection's reader does: a window's thread that blocks leaves them waiting.
class EventTimer {
public:
    explicit EventTimer(LatenessProbe& probe)
        : thread_([this, &probe] {
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  QCoreApplication::postEvent(&probe, new StampedEvent);
              }
          }) {}
    ~EventTimer() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The window's thread never waits on the helper: a watch and a monitor wait on a helper that
// answers a send only after 1.5 s, the window pings through the same helper, and every event
// posted to the window's thread meanwhile is dispatched within 20 ms (on a machine whose own
// load leaves that possible).
TEST_F(RouteWatchWindowLab, WindowDispatchesEveryEventWhileWatchMonitorAndPingWaitOnTheHelper) {
    SlowHelperOnly helperOnly;
    RouteWatchWindow* watch = Open(QString::fromLatin1(kStalled));
    ASSERT_NE(watch, nullptr);
    // The history on a memory file system: this test is about the helper, not the disk.
    QTemporaryDir data(QDir(QStringLiteral("/dev/shm")).exists()
                           ? QStringLiteral("/dev/shm/sondrel-XXXXXX")
                           : QString());
    ASSERT_TRUE(data.isValid());
    MonitorWindow::Setup setup;
    setup.dbPath = data.filePath(QStringLiteral("monitor.db")).toStdString();
    setup.intervalMs = 200;
    setup.timeoutMs = 300;
    auto monitor = std::make_unique<MonitorWindow>(setup);
    monitor->setAttribute(Qt::WA_DeleteOnClose, false);
    monitor->show();
    QTest::keyClicks(monitor->HostsEdit, QString::fromLatin1(kStalled));
    QTest::keyClick(monitor->HostsEdit, Qt::Key_Return);
    // A round of the monitor has come back, while the watch's first is still waiting.
    ASSERT_TRUE(WaitFor([&] { return monitor->Rounds() >= 1; }, 20000));

    // What the machine's own load costs, with the watch and the monitor waiting as before:
    // on a machine that is busy elsewhere that alone may exceed 20 ms, and the bound then
    // allows twice it. A wait on the helper would cost 1.5 s.
    LatenessProbe idle;
    {
        EventTimer timer(idle);
        QTest::qWait(3000);
    }
    QCoreApplication::sendPostedEvents(&idle);
    ASSERT_FALSE(idle.latenessMs.empty());
    const double noiseMs = *std::max_element(idle.latenessMs.begin(), idle.latenessMs.end());
    const double boundMs = std::max(20.0, 2 * noiseMs);

    LatenessProbe probe;
    form_->RunState.ping.hostPingTimeout = 300;
    form_->AddressEdit->setText(QString::fromLatin1(kStalled));
    const auto t0 = std::chrono::steady_clock::now();
    {
        HangWatch hang(60, "Ping through a stalling helper beside a watch and a monitor");
        EventTimer timer(probe);
        form_->PingBtnClick();
        ASSERT_TRUE(WaitForCommandEnd(*form_, 60000));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    QCoreApplication::sendPostedEvents(&probe);
    const QStringList lines = form_->ResultsMemo->Lines();
    EXPECT_EQ(lines.filter(QStringLiteral("Request timed out.")).size(), 4)
        << lines.join('\n').toStdString();
    EXPECT_GE(seconds, 3.0) << "each echo waited for the helper behind the others";

    std::vector<double> late = probe.latenessMs;
    ASSERT_GE(late.size(), 200u);
    std::sort(late.begin(), late.end());
    std::printf("%zu events over %.1f s: median %.2f ms, 99th %.2f ms, worst %.2f ms late "
                "(before the ping: worst %.2f ms; bound %.0f ms)\n",
                late.size(), seconds, late[late.size() / 2], late[late.size() * 99 / 100],
                late.back(), noiseMs, boundMs);
    EXPECT_LE(late.back(), boundMs) << "an event waited for the window's thread";
    monitor.reset();
    watch->close();
}

} // namespace
