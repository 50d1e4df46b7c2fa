#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TIdIcmpClient;

// A command's own echo client, set up as the window's layout sets its client (buffer 8192,
// port 0, ICMP), with the given timeout, address and next sequence number. After a Ping that
// raised, a command drops its client and takes a fresh one of these.
std::unique_ptr<TIdIcmpClient> NewEchoClient(int32_t receiveTimeout, const std::string& address,
                                             uint16_t sequence);

// Held for a command's run: when it ends, on every way out, the closes of the helper's
// sockets it used go out at once rather than with the next command's first request.
class EchoSocketsClosedAtEnd {
public:
    EchoSocketsClosedAtEnd() = default;
    ~EchoSocketsClosedAtEnd();
    EchoSocketsClosedAtEnd(const EchoSocketsClosedAtEnd&) = delete;
    EchoSocketsClosedAtEnd& operator=(const EchoSocketsClosedAtEnd&) = delete;
};
