#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IdIcmpClient.h"

// A command's own echo client for one run, set up as the window's layout sets its client
// (buffer 8192, port 0, ICMP) with the run's timeout and address. Each echo carries the
// process's next free sequence number (SequenceSpace), so commands running at the same time
// keep apart. The client's socket serves every echo of the run.
class CommandEchoClient {
public:
    CommandEchoClient(int32_t receiveTimeout, const std::string& address,
                      TOnReplyEvent onReply = {});

    TIdIcmpClient& Client() { return *client_; }
    // One echo, as the client's Ping, with the command's next number.
    void Ping();
    // After a Ping that raised: a fresh client with the same settings takes the place of the
    // one that failed, whose socket may still be open.
    void Renew();

private:
    std::unique_ptr<TIdIcmpClient> New() const;

    int32_t receive_timeout_;
    TOnReplyEvent on_reply_;
    std::unique_ptr<TIdIcmpClient> client_;
};

// Held for a command's run: when it ends, on every way out, the closes of the helper's
// sockets it used go out at once rather than with the next command's first request.
class EchoSocketsClosedAtEnd {
public:
    EchoSocketsClosedAtEnd() = default;
    ~EchoSocketsClosedAtEnd();
    EchoSocketsClosedAtEnd(const EchoSocketsClosedAtEnd&) = delete;
    EchoSocketsClosedAtEnd& operator=(const EchoSocketsClosedAtEnd&) = delete;
};
