#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IcmpSocket.h"
#include "RawSocketFailure.h"
#include "RawSocketHelperProtocol.h"
#include "SocketProxy.h"
#include "SpawnThread.h"
#include "UniqueFd.h"

// The program's side of sondrel-icmp-helper: starts it on first need as a child joined by a
// socket pair, and has it keep raw ICMP sockets and send echo requests on the program's
// behalf; stops it when the program ends. The datagrams of a helper's socket arrive on a
// descriptor of the program's own (one end of a pair per socket), so a wait on it is a wait
// on a raw socket. Every failure is an answer, never a crash or a wait of more than
// kAnswerTimeoutMs without any answer coming. No lock is held across a wait: a caller writes
// its requests under the lock and notes where in the helper's answers (which come in order)
// its own will be; then one caller at a time reads the channel without the lock and hands
// every answer to the caller it belongs to, while the others wait on a condition for theirs
// (or for the reader's turn). So a slow helper holds up only the callers whose answers it
// owes, and never a thread that merely takes the lock.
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
    // Notes the TTL that the socket's next sends carry (in their requests: no round trip of
    // its own); 0, or EBADF for a socket the client does not have.
    int SetTtl(uint32_t number, int32_t ttl) override;
    // 0, or the errno of the failure.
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
        int32_t ttl = 0; // carried by each send; 0 until set (the socket's own)
    };

    bool StartLocked(int& error);
    // Ends the helper; the callers waiting for its answers learn `why`.
    void StopLocked(Exchange why = Exchange::ChannelLost);
    bool OwnHelperLocked() const;
    // Sends the closes not sent yet, this request and `then` in one call, and waits (the
    // lock released meanwhile) for the answers to the request and `then`.
    Exchange AskLocked(std::unique_lock<std::mutex>& lock,
                       const raw_socket_helper::RequestHeader& header, const uint8_t* bytes,
                       size_t length, int passFd, int& error, const FirstDatagram* then = nullptr,
                       int* thenError = nullptr);
    // Waits until the answers up to position `until` of helper `generation` have been read,
    // reading the channel itself when no other caller does.
    Exchange AwaitAnswersLocked(std::unique_lock<std::mutex>& lock, uint64_t generation,
                                uint64_t until);
    int RequestLocked(std::unique_lock<std::mutex>& lock,
                      const raw_socket_helper::RequestHeader& header, const uint8_t* bytes,
                      size_t length);
    Lane* FindLaneLocked(uint32_t number);
    class RequestBatch;
    // Puts the closes not sent yet into `batch`, which goes out before any other request.
    void AddClosesLocked(RequestBatch& batch);

    mutable std::mutex mutex_;
    std::condition_variable answered_; // an answer was read, the reader's turn is free, or the
                                       // helper ended
    std::string path_;
    pid_t pid_ = 0;
    pid_t owner_ = 0; // the process that started the helper
    int channel_ = -1;
    // Owns channel_'s descriptor; the reader holds a reference while it reads without the
    // lock, so a helper stopped meanwhile never has its number reused under the read.
    std::shared_ptr<UniqueFd> channel_owner_;
    uint64_t generation_ = 0;                // of the helper: one more at every stop
    Exchange ended_ = Exchange::ChannelLost; // why the last helper was stopped
    uint64_t requests_sent_ = 0;             // to this helper: positions of the answers it owes
    uint64_t answers_read_ = 0;              // from this helper
    bool reading_ = false;                   // a caller reads the channel without the lock
    // Answers callers wait for, by position: the helper's error once read.
    std::map<uint64_t, int> wanted_;
    uint32_t next_number_ = 1;
    std::vector<Lane> lanes_;      // of the running helper
    std::vector<Lane> orphans_;    // of a helper that ended, still in use: closed at Close
    std::vector<uint32_t> closes_; // closes not sent yet
    // Starts the helper; last, so that it ends after the helper has been stopped.
    SpawnThread spawner_;
};
