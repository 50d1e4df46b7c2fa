#pragma once

#include "LabPacket.h"
#include "LabPeerAction.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct LabPeerConfig {
    std::string device = "labtun0";
    std::string localAddress = "203.0.113.254"; // the lab side of the TUN, /32
    std::vector<std::string> routes = {"198.51.100.0/24"};
    // The IPv6 side; an empty address leaves the TUN without IPv6.
    std::string localAddress6 = "2001:db8:ffff::fe"; // /128
    std::vector<std::string> routes6 = {"2001:db8:100::/64"};
};

// A scripted ICMP peer behind a TUN device, for use inside the lab only. Echo requests that
// the kernel routes into the TUN (by default everything for 198.51.100.0/24, sent from
// 203.0.113.254, and for 2001:db8:100::/64, sent from 2001:db8:ffff::fe) are answered as
// scripted per destination address; every datagram that arrives is recorded. Addresses are
// IPv4 or IPv6 text. All methods are thread-safe. The destructor stops the peer's thread and
// closes the TUN, which removes the device and its routes.
//
// Which script answers a request to a destination, first match wins:
//   0. the script that ScriptTtlEach's function gives for that destination and TTL;
//   1. the script set with ScriptTtl for that destination and the request's TTL (IPv6: hop
//      limit);
//   2. the oldest script queued with ScriptNext for that destination (used once);
//   3. the script set with Script for that destination;
//   4. the default script (ScriptDefault; silence unless set).
class LabPeer {
public:
    LabPeer() : LabPeer(LabPeerConfig{}) {}
    explicit LabPeer(LabPeerConfig config); // throws outside the lab or when set-up fails
    ~LabPeer();
    LabPeer(const LabPeer&) = delete;
    LabPeer& operator=(const LabPeer&) = delete;

    void Script(const std::string& destination, LabPeerScript script);
    void ScriptNext(const std::string& destination, LabPeerScript script);
    void ScriptTtl(const std::string& destination, uint8_t ttl, LabPeerScript script);
    void ScriptDefault(LabPeerScript script);
    // A script per request for one destination and TTL: `choose` gets how many requests with
    // that TTL came before this one (0 for the first) and returns its script. Scripted paths
    // that change with time use it: a share of drops, delays that vary, a hop whose router
    // changes half way. `choose` runs on the peer's thread and must not call the peer.
    using ScriptChooser = std::function<LabPeerScript(size_t index)>;
    void ScriptTtlEach(const std::string& destination, uint8_t ttl, ScriptChooser choose);
    void ClearScripts();

    // For IPv6 requests (ICMPv6 echo request, type 128) the actions answer with ICMPv6:
    //   Echo, LateEcho, OtherSequence, UnrelatedEcho, Truncated: echo reply (type 129), the
    //     hop limit set as `ttl`; Truncated counts the 40-byte IPv6 header;
    //   TimeExceeded: type 3 (code as given, 0: hop limit exceeded);
    //   Unreachable: type 1 with the IPv4 code mapped: 0, 6, 11 -> 0 (no route); 1, 7, 12 -> 3
    //     (address unreachable); 3 -> 4 (port unreachable); 5 -> 5 (source address failed
    //     policy); 8, 9, 10, 13, 14, 15 -> 1 (administratively prohibited); 2 (protocol) gives
    //     type 4 code 1 (unrecognised next header, pointer 6); 4 (fragmentation needed) gives
    //     type 2 (packet too big, MTU 1280);
    //   Icmp6Error: type and code as given; other Error types: 11 -> 3 and 12 -> 4, the rest
    //     as given;
    //   Custom: the message as given, checksum over the pseudo-header unless told;
    //   Redirect and TimestampReply have no ICMPv6 counterpart here and send nothing.
    // Errors quote at most 1232 bytes of the request, so that they fit 1280 bytes.

    // Shorthands for the most common scripts.
    void Echo(const std::string& destination, int delayMs = 0, uint8_t ttl = 64) {
        Script(destination, {LabPeerAction::Echo(delayMs, ttl)});
    }
    void Silent(const std::string& destination) { Script(destination, {}); }

    // Every IPv4 and IPv6 datagram the kernel sent into the TUN, oldest first.
    std::vector<LabPacket> Received() const;
    // Only the echo requests (ICMP type 8, ICMPv6 type 128), optionally only those to one
    // destination.
    std::vector<LabPacket> EchoRequests() const;
    std::vector<LabPacket> EchoRequestsTo(const std::string& destination) const;
    // Waits until at least `count` echo requests have been recorded; false on timeout.
    bool WaitForEchoRequests(size_t count, int timeoutMs) const;
    bool WaitForEchoRequestsTo(const std::string& destination, size_t count, int timeoutMs) const;
    void ClearReceived();

    // Datagrams the peer has written into the TUN, and writes that failed.
    size_t SentCount() const;
    size_t SendFailures() const;

    const std::string& Device() const { return config_.device; }
    const std::string& LocalAddress() const { return config_.localAddress; }
    const std::string& LocalAddress6() const { return config_.localAddress6; }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        uint64_t order;
        std::vector<uint8_t> datagram;
    };

    void Loop();
    void HandleDatagram(std::vector<uint8_t> bytes);
    LabPeerScript ChooseScript(const std::string& destination, uint8_t ttl);
    void Send(const std::vector<uint8_t>& datagram);
    void Wake();

    LabPeerConfig config_;
    int tun_ = -1;
    int wake_ = -1;

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    bool stop_ = false;
    std::vector<LabPacket> received_;
    // Keyed by the canonical address text (lab::NormalizeAddress).
    std::map<std::string, LabPeerScript> scripts_;
    std::map<std::string, std::deque<LabPeerScript>> nextScripts_;
    std::map<std::pair<std::string, uint8_t>, LabPeerScript> ttlScripts_;
    LabPeerScript defaultScript_;
    std::map<std::pair<std::string, uint8_t>, ScriptChooser> ttlChoosers_;
    std::map<std::pair<std::string, uint8_t>, size_t> ttlChosen_;
    size_t sent_ = 0;
    size_t sendFailures_ = 0;

    // Owned by the peer's thread.
    std::vector<Pending> pending_;
    uint64_t order_ = 0;
    uint16_t identification_ = 1;

    std::thread thread_;
};
