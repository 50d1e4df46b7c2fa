#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Component.h"
#include "IdSocketHandle.h"
#include "IpAddress.h"
#include "RawSocketSource.h"

// Owns one ICMP socket of the destination's family (raw, datagram or the helper's; see
// RawSocketSource.h) and moves datagrams over it, received in the one shape of
// DatagramShape.h. The socket is opened on first use, the TTL is applied before every use,
// and the destination is resolved at every send.
class TIdRawBase : public TComponent {
public:
    TIdRawBase();
    ~TIdRawBase() override;

    int BufferSize() const { return buffer_size_; }
    void SetBufferSize(int value);

    std::string Host;
    // The address the caller already read from Host (a command reads its target once): used
    // instead of reading Host again for as long as Host stays the text it was read from.
    void SetDestination(const IpAddress& address);
    // That address while it holds; unset otherwise.
    IpAddress Destination() const;
    int32_t Port = 0;
    int32_t Protocol = 255;
    int32_t ReceiveTimeout = 0;

    int32_t TTL() const { return ttl_; }
    // Stores the TTL and applies it at once (opening the socket if need be).
    void SetTTL(int32_t value);

    // The kind of socket to try first: the kind that served this client before (the kinds
    // ahead of it are not tried again). Every opening moves it to the kind it got.
    IcmpSocketKind FirstKind = IcmpSocketKind::OwnRaw;
    IcmpSocketKind Kind() const { return kind_; }
    int Family() const { return binding_.Family(); }

    TIdSocketHandle& AcquireSocket();
    // Opens a socket of `family` with this TTL now (another family's is closed first), as the
    // next send to such a destination would: through the helper, the helper is started.
    void OpenFor(int family, int32_t ttl);
    // The open socket's descriptor, -1 while none is open (opens nothing).
    int OpenHandle() const { return binding_.Handle(); }
    void SendDatagram(const uint8_t* buffer, int32_t length);
    // The same to a destination already resolved from Host.
    void SendDatagram(const uint8_t* buffer, int32_t length, const IpAddress& to);
    // Bytes received; 0 for no capacity, no buffer or nothing in time; -1 when recv failed.
    // A negative timeout stands for ReceiveTimeout.
    int32_t ReceiveDatagram(uint8_t* buffer, int32_t capacity, int32_t timeout = -1);
    void ReleaseSocket();

    // Destination as sent: "LOCALHOST" in any case is 127.0.0.1, a dotted quad of four
    // decimal numbers up to 255 and an IPv6 literal are taken as they are, anything else goes
    // to the resolver (one lookup: the first IPv4 address, else the first IPv6 one).
    // Raises EIdSocketError when the resolver has no address.
    static IpAddress ResolveDestination(const std::string& host);
    // Destination() where it is set, else ResolveDestination(Host).
    IpAddress DestinationAddress() const;

private:
    void Adopt(const RawSocketOpening& opened);
    void Open(int family, const FirstDatagram* first, RawSocketOpening& opened);
    TIdSocketHandle binding_;
    IcmpSocketKind kind_ = IcmpSocketKind::OwnRaw;
    int buffer_size_ = 8192; // a setting only: datagrams go to the caller's buffer
    int32_t ttl_ = 128;
    std::optional<int> applied_ttl_; // what the open socket has, once set
    IpAddress destination_;
    std::string destination_host_; // the Host it was read from
};
