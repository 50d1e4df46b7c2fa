#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// A slow name server for the lab, on 127.0.0.1 port 53 (UDP). It answers A queries for the
// names it was given and PTR queries for their addresses, every answer `delay` after its
// query; any other question gets "no such name", just as late. While it runs, the lab's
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
    int Queries() const { return queries_; }

private:
    void Serve();

    std::chrono::milliseconds delay_;
    int fd_ = -1;
    int stopFd_ = -1;
    std::atomic<int> queries_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::string> forward_; // lower-case name -> dotted quad
    std::map<std::string, std::string> reverse_; // "d.c.b.a.in-addr.arpa" -> name
    std::thread thread_;
};
