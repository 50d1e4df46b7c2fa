#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Component.h"
#include "IdException.h"
#include "IdSocketHandle.h"

// No connection within the client's ConnectTimeout.
class EIdConnectTimeout : public EIdException {
public:
    EIdConnectTimeout() : EIdException("Connect timed out.") {}
};

// Why the last ReadAll ended.
enum class TIdReadEnd {
    Closed,    // the server closed the connection: the whole answer arrived
    TimeLimit, // ReadTimeout passed first; the text read so far was kept
    SizeLimit, // more than MaxReadBytes arrived; the text was cut there
};

// A TCP client on a POSIX socket for one query at a time. Its waits are plain waits on the
// calling thread (a command's own, never the window's): the connection attempts are watched
// in slices of at most 125 ms, reading waits through WaitReadable. Socket
// failures raise EIdSocketError with the engine's error numbers and texts; the connection is closed
// before any failure leaves the client.
class TIdTCPClient : public TComponent {
public:
    TIdTCPClient() = default;

    std::string Host;
    uint16_t Port = 0;
    int32_t ConnectTimeout = 120000;   // ms, then EIdConnectTimeout
    int32_t ConnectAttemptDelay = 250; // ms of head start for each address before the next
    int32_t ReadTimeout = 0;           // ms for a whole ReadAll; 0 waits without limit
    size_t MaxReadBytes = 0;           // bound of a ReadAll; 0 for none

    // Resolves Host (IPv4 and IPv6), then connects to Port on the first of its addresses
    // that accepts: the families take turns and each attempt gets ConnectAttemptDelay ms of
    // head start before the next starts (RaceConnections). Already connected: closes first.
    void Connect();
    bool Connected() const { return socket_.HandleAllocated(); }
    // Closes the connection; nothing when it is closed already.
    void Disconnect() { socket_.CloseSocket(); }

    // Sends every byte of Line, then CR LF.
    void WriteLn(const std::string& Line);
    // Every byte received until the server closes, unchanged and in order; or, at a limit,
    // what arrived until then (LastReadEnd says which). Does not close the connection.
    std::string ReadAll();
    TIdReadEnd LastReadEnd() const { return last_read_end_; }

private:
    [[noreturn]] void Fail(int errnoValue);

    TIdSocketHandle socket_;
    TIdReadEnd last_read_end_ = TIdReadEnd::Closed;
};
