#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "IcmpSocket.h"
#include "RawSocketFailure.h"
#include "RawSocketHelperProtocol.h"
#include "SocketProxy.h"

// The program's side of sondrel-icmp-helper: starts it on first need as a child joined by a
// socket pair, and has it keep raw ICMP sockets and send echo requests on the program's
// behalf; stops it when the program ends. The datagrams of a helper's socket arrive on a
// descriptor of the program's own (one end of a pair per socket), so a wait on it is a wait
// on a raw socket. Every failure is an answer, never a crash or a wait of more than
// kAnswerTimeoutMs. The helper's answers are awaited with a plain blocking read (bounded by
// the channel's receive timeout) under the client's lock, never with the window's cooperative
// wait: no event is dispatched while it is held.
class RawSocketHelperClient final : public SocketProxy {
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

    // Has the helper open a raw ICMP socket of `family` (AF_INET, or AF_INET6 for ICMPv6) with
    // this TTL (kDefaultTtl: the system's). The
    // descriptor its datagrams arrive on, with `number` naming the socket in later calls; or
    // -1 with errno and, when `why` is given, the reason in it. The descriptor stays the
    // client's: valid until Close(number), never closed by the caller. `first`, when given, is
    // sent right after the opening in the same round trip; `firstError` gets its errno (or 0).
    int Open(int family, int32_t ttl, uint32_t& number, RawSocketFailure* why = nullptr,
             const FirstDatagram* first = nullptr, int* firstError = nullptr);
    // 0, or the errno of the failure.
    int SetTtl(uint32_t number, int32_t ttl) override;
    int Send(uint32_t number, const IpAddress& to, const uint8_t* bytes, size_t length) override;
    // Closes the helper's socket without a round trip of its own; its descriptor serves a
    // later socket.
    void Close(uint32_t number) override;

    // Sends the closes not sent yet, without waiting for their answers (they are read with
    // the next request's): for the end of a command, after which no request may come soon.
    void SendCloses();

    // Process id of the running helper, 0 when none runs.
    pid_t HelperPid() const;
    // Ends the helper (the next request starts a new one).
    void Stop();

private:
    enum class Exchange { Answered, ChannelLost, TimedOut };

    // A pair whose other end the helper holds: the datagrams of one socket at a time.
    struct Lane {
        uint32_t number;
        int fd;
        bool inUse;
    };

    bool StartLocked(int& error);
    void StopLocked();
    bool OwnHelperLocked() const;
    // Sends the closes not sent yet, this request and `then` in one call, and reads the
    // answers owed.
    Exchange AskLocked(const raw_socket_helper::RequestHeader& header, const uint8_t* bytes,
                       size_t length, int passFd, int& error, const FirstDatagram* then = nullptr,
                       int* thenError = nullptr);
    // Reads `count` answers; the errors of the last `wanted.size()` of them go to `wanted`.
    Exchange ReadAnswersLocked(size_t count, int* const* wanted, size_t wantedCount);
    int RequestLocked(const raw_socket_helper::RequestHeader& header, const uint8_t* bytes,
                      size_t length);
    Lane* FindLaneLocked(uint32_t number);
    class RequestBatch;
    // Puts the closes not sent yet into `batch`, which goes out before any other request.
    void AddClosesLocked(RequestBatch& batch);

    mutable std::mutex mutex_;
    std::string path_;
    pid_t pid_ = 0;
    pid_t owner_ = 0; // the process that started the helper
    int channel_ = -1;
    uint32_t next_number_ = 1;
    std::vector<Lane> lanes_;      // of the running helper
    std::vector<Lane> orphans_;    // of a helper that ended, still in use: closed at Close
    std::vector<uint32_t> closes_; // closes not sent yet
    size_t owed_answers_ = 0;      // to closes sent without a request
};
