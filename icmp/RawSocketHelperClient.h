#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include "RawSocketFailure.h"

// The program's side of sondrel-icmp-helper: starts it on first need as a child joined by a
// socket pair, asks it for raw ICMP sockets, and stops it when the program ends. Every
// failure (no helper, a helper that died, hangs or lacks its capability) is an answer of -1
// with errno set and the reason recorded, never a crash or a wait of more than
// kAnswerTimeoutMs.
class RawSocketHelperClient {
public:
    static constexpr int kAnswerTimeoutMs = 2000;

    // The one client of the process. Its helper is looked up beside the running executable.
    static RawSocketHelperClient& Instance();

    RawSocketHelperClient();
    ~RawSocketHelperClient();
    RawSocketHelperClient(const RawSocketHelperClient&) = delete;
    RawSocketHelperClient& operator=(const RawSocketHelperClient&) = delete;

    // Replaces the helper's file (tests); stops a running helper so the next request uses it.
    void SetHelperPath(const std::string& path);
    std::string HelperPath() const;

    // A raw AF_INET IPPROTO_ICMP socket from the helper, or -1 with errno and, when `why` is
    // given, the reason in it.
    int OpenIcmpSocket(RawSocketFailure* why = nullptr);

    // Process id of the running helper, 0 when none runs.
    pid_t HelperPid() const;
    // Ends the helper (the next request starts a new one).
    void Stop();

private:
    enum class Exchange { Answered, ChannelLost, TimedOut };

    bool StartLocked(int& error);
    void StopLocked();
    Exchange AskLocked(int& fd, int& error);

    mutable std::mutex mutex_;
    std::string path_;
    pid_t pid_ = 0;
    pid_t owner_ = 0; // the process that started the helper
    int channel_ = -1;
};
