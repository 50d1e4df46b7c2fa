// The main window's waits, inside the lab (run through tests/lab/run-in-lab.sh), on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise:
//   - CPU time of the window's thread during a host ping, as a share of the wall time, to an
//     address that answers and to one that stays silent (the default 5000 ms timeout);
//   - how long a window event waits before it is dispatched: a second thread posts an event
//     to the window every 7 to 37 ms, as the X connection's reader thread does, and the
//     window's thread notes how long each took to be handled;
//   - the same during a host ping of a name whose name server answers only after 3 s.
//
//   bench_window_waits
// Prints figures; never fails on speed.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "FakeAddressSource.h"
#include "Lab.h"
#include "LabDnsServer.h"
#include "LabPeer.h"
#include "RecordingSoundPlayer.h"
#include "sdMainForm.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// An event stamped with the moment it was posted.
class StampedEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    StampedEvent() : QEvent(Kind()), posted(Clock::now()) {}
    Clock::time_point posted;
};

// Receives the stamped events on the window's thread and keeps their delays.
class LatencyProbe : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != StampedEvent::Kind())
            return QObject::event(e);
        const auto* s = static_cast<StampedEvent*>(e);
        std::lock_guard lock(mutex);
        delaysMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - s->posted).count());
        return true;
    }
    std::mutex mutex;
    std::vector<double> delaysMs;
};

// Posts stamped events to the probe from its own thread while it lives.
class EventSource {
public:
    explicit EventSource(LatencyProbe& probe)
        : thread_([this, &probe] {
              std::mt19937 random(7);
              std::uniform_int_distribution<int> pause(7, 37);
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
                  QCoreApplication::postEvent(&probe, new StampedEvent);
              }
          }) {}
    ~EventSource() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void HostPing(TsdMainForm& form, const char* input, const char* what) {
    LatencyProbe probe;
    form.AddressEdit->setText(QString::fromLatin1(input));
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    {
        EventSource source(probe);
        form.PingBtnClick();
        while (form.CommandRunning()) // the ping runs on the command thread
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = ThreadCpuSeconds() - cpu0;
    QCoreApplication::sendPostedEvents(&probe);

    std::vector<double>& d = probe.delaysMs;
    std::sort(d.begin(), d.end());
    std::printf("Host ping %s (%s)\n", input, what);
    std::printf("  wall %.3f s, CPU of the window's thread %.3f s = %.2f %% of wall; "
                "target <= 2 %%\n",
                wall, cpu, cpu * 100 / wall);
    if (!d.empty())
        std::printf("  window events: %zu, dispatched after median %.2f ms, 99th percentile "
                    "%.2f ms, longest %.2f ms; target <= 20 ms\n",
                    d.size(), d[d.size() / 2], d[std::min(d.size() - 1, d.size() * 99 / 100)],
                    d.back());
}

} // namespace

int main(int argc, char** argv) {
    if (!lab::InLab()) {
        std::fprintf(stderr,
                     "bench_window_waits: run it inside the lab (tests/lab/run-in-lab.sh)\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lab::WriteHosts("127.0.0.1\tlocalhost\n198.51.100.20\tanswer.lab\n"
                    "198.51.100.21\tsilent.lab\n");
    LabPeer peer;
    peer.Echo("198.51.100.20");
    peer.Silent("198.51.100.21");

    TsdMainForm::Services services;
    services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
    services.Sound = std::make_unique<RecordingSoundPlayer>();
    TsdMainForm form(std::move(services));
    form.show();
    Settle(1200); // FormShow's wait

    HostPing(form, "answer.lab", "4 answers at once");
    HostPing(form, "silent.lab", "silent, HostPingTimeout 5000 ms");
    {
        LabDnsServer dns(std::chrono::seconds(3));
        dns.Add("slow.lab", "198.51.100.22");
        peer.Echo("198.51.100.22");
        HostPing(form, "slow.lab", "name server answering after 3 s, 4 answers");
    }
    return 0;
}
