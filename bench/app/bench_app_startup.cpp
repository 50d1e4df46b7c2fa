// Time from starting the program to its main window (not the splash window before it) being
// mapped on an X server (Xvfb), and the program's resident memory at that moment, inside the lab:
// online with the start-up probe answered at once, online with the probe unanswered (its 100 ms
// timeout), and offline (no probe). Beside it, the same for a minimal Qt 6 window, alone and
// with libcurl linked, as the yardstick. Prints figures only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lab.h"
#include "LabPeer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 10;
constexpr const char* kProbeAddress = "198.51.100.7";

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0)
            continue;
        envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A private X server; the display number is the one it reports as free.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        pid_ = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                      "1024x768x24", "-nolisten", "tcp", "-noreset", "-nolock"},
                     {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes its display number and a line end once it accepts clients.
        std::string number;
        while (pid_ > 0) {
            pollfd p{fds[0], POLLIN, 0};
            char ch = 0;
            if (poll(&p, 1, 10000) != 1 || read(fds[0], &ch, 1) != 1 || ch == '\n')
                break;
            number += ch;
        }
        if (!number.empty())
            display_ = ":" + number;
        close(fds[0]);
    }
    ~XServer() { Stop(pid_); }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The splash window maps first; it is told apart by its window type.
bool IsSplash(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, xcb_atom_t splash) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, type, XCB_ATOM_ATOM, 0, 16), nullptr);
    bool found = false;
    if (reply) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        found = std::find(atoms, atoms + count, splash) != atoms + count;
        free(reply);
    }
    return found;
}

// The resident set of a running process, in KiB (0 when it cannot be read).
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct Start {
    double ms = 0;   // from spawning to the window mapped
    long rssKiB = 0; // resident memory when it was mapped
};

// From spawning the program to the first top-level window it maps other than the splash
// window: the main window.
std::optional<Start> TimeToWindow(const char* program, const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to X display %s\n", display.c_str());
        return std::nullopt;
    }
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> conn(c, xcb_disconnect);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t windowType = Atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t splashType = Atom(c, "_NET_WM_WINDOW_TYPE_SPLASH");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto t0 = Clock::now();
    const pid_t pid = Spawn({program}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
    if (pid <= 0)
        return std::nullopt;
    std::optional<Start> start;
    const auto deadline = t0 + std::chrono::seconds(20);
    while (!start && Clock::now() < deadline) {
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, 50);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY && !map->override_redirect && !start) {
                const auto at = Clock::now();
                if (!IsSplash(c, map->window, windowType, splashType))
                    start = Start{std::chrono::duration<double, std::milli>(at - t0).count(),
                                  ResidentKiB(pid)};
            }
            free(e);
        }
    }
    Stop(pid);
    return start;
}

template <typename T> T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prints the figures of one program and returns its medians (time, resident KiB).
std::optional<Start> Measure(const char* name, const char* program, const std::string& display,
                             const std::optional<Start>& yardstick = std::nullopt) {
    std::vector<double> times;
    std::vector<long> resident;
    for (int i = 0; i < kRuns; ++i)
        if (auto start = TimeToWindow(program, display)) {
            times.push_back(start->ms);
            resident.push_back(start->rssKiB);
        }
    if (times.empty()) {
        std::printf("%-34s no window appeared\n", name);
        return std::nullopt;
    }
    const Start median{Median(times), Median(resident)};
    std::printf("%-34s %3zu runs  median %7.1f ms  min %7.1f ms  max %7.1f ms  rss %6.1f MiB", name,
                times.size(), median.ms, *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), median.rssKiB / 1024.0);
    if (yardstick && yardstick->ms > 0 && yardstick->rssKiB > 0)
        std::printf("  (%.2fx time, %.2fx rss)", median.ms / yardstick->ms,
                    double(median.rssKiB) / double(yardstick->rssKiB));
    std::printf("\n");
    return median;
}

} // namespace

int main() {
    if (!lab::InLab()) {
        std::printf("bench_app_startup: run it inside the lab (tests/lab/run-in-lab.sh)\n");
        return 0;
    }
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        std::printf("bench_app_startup: skipped, Xvfb is not installed (package xvfb)\n");
        return 0;
    }
    // A private socket folder in the lab's mount namespace, and no lock file: the X server
    // must neither meet nor replace the sockets and locks of X servers outside (whose
    // processes the lab's PID namespace cannot see, so their locks would look stale). The
    // rest of /tmp stays visible, since the checkout and its build may live there.
    lab::Run("mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 bench-x11 /tmp/.X11-unix");
    XServer x;
    if (x.Display().empty()) {
        std::printf("bench_app_startup: the X server did not start\n");
        return 0;
    }
    // Start in an empty folder: the program looks for its marker file there.
    char scratch[] = "/tmp/sondrel-bench-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0)
        return 1;

    lab::SetHostName("sondrel-lab");
    std::optional<Start> minimal;
    {
        LabPeer peer;
        peer.Echo(kProbeAddress, 0);
        lab::WriteHosts(std::string("127.0.0.1\tlocalhost\n203.0.113.20\tsondrel-lab\n") +
                        kProbeAddress + "\twww.example.com\n");
        std::printf("program start to main window mapped, resident memory then (Xvfb, %d runs "
                    "each; ratios to the minimal window):\n",
                    kRuns);
        minimal = Measure("minimal Qt 6 window", MINIMAL_WINDOW_EXE, x.Display());
        Measure("minimal Qt 6 window with libcurl", MINIMAL_CURL_WINDOW_EXE, x.Display(), minimal);
        Measure("online, probe answered at once", SONDREL_EXE, x.Display(), minimal);
        peer.Silent(kProbeAddress);
        Measure("online, probe unanswered (100 ms)", SONDREL_EXE, x.Display(), minimal);
    }
    lab::WriteHosts("127.0.0.1\tlocalhost sondrel-lab\n");
    Measure("offline, no probe", SONDREL_EXE, x.Display(), minimal);
    // With sound effects off (their marker file in the working folder) the splash plays
    // nothing, so the sound module is never loaded.
    if (FILE* marker = std::fopen("Ping.gid", "w"))
        std::fclose(marker);
    Measure("offline, sound effects off", SONDREL_EXE, x.Display(), minimal);
    std::remove("Ping.gid");
    rmdir(scratch);
    return 0;
}
