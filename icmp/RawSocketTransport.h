#pragma once

#include <memory>

#include "IdRawBase.h"
#include "ProbeTransport.h"

// A ProbeTransport over the engine's ICMP sockets (the process's own raw socket, a datagram
// socket or the helper's; RawSocketSource.h). Either sockets of its own, one per family,
// opened at the first send to that family and kept until Close or the end of the transport
// (a command's run); or the one socket of a client (TIdIcmpClient), which keeps it.
class RawSocketTransport final : public ProbeTransport {
public:
    struct Settings {
        // The engine's kernel filter on raw sockets of the process's own: only our echo replies
        // and reports quoting our requests wake the waits (a datagram socket's kernel delivers
        // only ours, and the helper filters its own sockets). A client's socket has it.
        bool echoFilter = false;
        // Answers timed by the kernel's receive time stamp (SO_TIMESTAMPNS), so that a slow
        // step between reads never makes an answer late.
        bool kernelTimestamps = false;
    };

    explicit RawSocketTransport(Settings settings);
    explicit RawSocketTransport(TIdRawBase& client);
    RawSocketTransport(TIdRawBase& client, Settings settings);
    ~RawSocketTransport() override;
    RawSocketTransport(const RawSocketTransport&) = delete;
    RawSocketTransport& operator=(const RawSocketTransport&) = delete;

    void Ready(const IpAddress& to, int32_t ttl) override;
    void Send(const IpAddress& to, int32_t ttl, const uint8_t* bytes, size_t length) override;
    int Receive(uint8_t* out, int capacity, int64_t& arrivedNs, int& socketError) override;
    std::vector<int> Descriptors() const override;
    uint16_t Identifier() const override { return identifier_; }

    // Closes the sockets of its own at once, the helper's included.
    void Close();

private:
    TIdRawBase& BaseFor(const IpAddress& to);
    void Prepare(TIdRawBase& base, int slot);

    Settings settings_;
    TIdRawBase* client_ = nullptr;
    std::unique_ptr<TIdRawBase> own_[2]; // IPv4, IPv6
    int prepared_[2] = {-1, -1};         // the descriptor the settings went onto, per slot
    uint16_t identifier_;
};
