#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// A slow name server for the lab, on 127.0.0.1 port 53 (UDP). It answers A queries for the
// names it was given, PTR queries for their addresses and TXT queries for the texts it was
// given, every answer `delay` after its query; any other question gets "no such name", just
// as late. A silent server counts its queries and answers none. While it runs, the lab's
// /etc/resolv.conf points at it with a timeout longer than the delay, and /etc/nsswitch.conf
// asks "files dns"; the destructor stops its thread and puts the lab's defaults back.
class LabDnsServer {
public:
    explicit LabDnsServer(std::chrono::milliseconds delay); // throws outside the lab
    ~LabDnsServer();
    LabDnsServer(const LabDnsServer&) = delete;
    LabDnsServer& operator=(const LabDnsServer&) = delete;

    // name (any letter case) -> dotted quad, and the reverse entry.
    void Add(const std::string& name, const std::string& address);
    // name -> one TXT record holding `text` (cut into strings of 255 bytes).
    void AddTxt(const std::string& name, const std::string& text);
    void SetSilent(bool silent) { silent_ = silent; }
    int Queries() const { return queries_; }

private:
    void Serve();

    std::chrono::milliseconds delay_;
    int fd_ = -1;
    int stopFd_ = -1;
    std::atomic<int> queries_{0};
    std::atomic<bool> silent_{false};
    mutable std::mutex mutex_;
    std::map<std::string, std::string> forward_; // lower-case name -> dotted quad
    std::map<std::string, std::string> reverse_; // "d.c.b.a.in-addr.arpa" -> name
    std::map<std::string, std::string> texts_;   // lower-case name -> TXT text
    std::thread thread_;
};
