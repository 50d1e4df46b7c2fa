#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How the fake WHOIS server answers a connection, once the query line (up to CR LF) came.
struct LabWhoisReply {
    enum class End {
        Close,   // send the answer, then close in order
        Hold,    // send the answer, then neither send nor close until the client goes
        Reset,   // send the answer, then reset the connection
        Endless, // send the answer, then the same text again and again until the client goes
    };
    std::string answer;
    End end = End::Close;
};

// A fake WHOIS server on TCP port 43 (or another) of one lab address (IPv4, or IPv6 when the
// address has a colon), serving one connection
// at a time from its own thread with the scripted reply. It records the bytes each connection
// sent before the reply went out and whether the client closed its side. Thread-safe.
class LabWhoisServer {
public:
    explicit LabWhoisServer(const std::string& address, uint16_t port = 43);
    ~LabWhoisServer();
    LabWhoisServer(const LabWhoisServer&) = delete;
    LabWhoisServer& operator=(const LabWhoisServer&) = delete;

    // The reply to every later connection.
    void Script(LabWhoisReply reply);
    // How long the server goes on reading after the query's line end before it answers, to
    // catch a client that sends more than its line (100 ms; benchmarks set 0).
    void SetAfterLineMs(int ms);

    struct Connection {
        std::string received;      // everything the client sent
        size_t sent = 0;           // bytes of reply written
        bool clientClosed = false; // the client closed or reset its side
    };
    // Connections served so far (finished ones, plus the one in progress).
    std::vector<Connection> Connections() const;
    // Waits until `count` connections have ended; false after timeoutMs.
    bool WaitForFinished(size_t count, int timeoutMs) const;
    void Clear();

private:
    void Loop();
    void Serve(int fd, const LabWhoisReply& reply, int afterLineMs);

    int listen_fd_ = -1;
    int stop_fd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    LabWhoisReply reply_;
    int after_line_ms_ = 100;
    std::vector<Connection> connections_;
    size_t finished_ = 0;
    std::thread thread_;
};
