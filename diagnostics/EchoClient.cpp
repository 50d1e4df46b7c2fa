/*
 * Wraps one TIdIcmpClient per command run, configured by New from the stored timeout and reply
 * handler. Renew rebuilds it after a failed Ping while keeping the target. The guard class flushes
 * queued raw-socket closes when it goes out of scope.
 */
#include "EchoClient.h"

#include "RawSocketSource.h"

CommandEchoClient::CommandEchoClient(int32_t receiveTimeout, const std::string& address,
                                     TOnReplyEvent onReply)
    : receive_timeout_(receiveTimeout), on_reply_(std::move(onReply)), client_(New()) {
    client_->Host = address;
}

std::unique_ptr<TIdIcmpClient> CommandEchoClient::New() const {
    auto client = std::make_unique<TIdIcmpClient>();
    client->SetBufferSize(8192);
    client->Port = 0;
    client->Protocol = 1;
    client->ReceiveTimeout = receive_timeout_;
    client->OnReply = on_reply_;
    client->TakeNumbersFromSpace();
    return client;
}

void CommandEchoClient::Ping() {
    client_->Ping();
}

// Host, destination and FirstKind are copied before the move, because assigning client_ destroys
// the old client.
void CommandEchoClient::Renew() {
    auto fresh = New();
    fresh->Host = client_->Host;
    fresh->SetDestination(client_->Destination());
    // The kind of socket that served the run stays its first choice.
    fresh->FirstKind = client_->FirstKind;
    client_ = std::move(fresh);
}

// Runs on normal return and during stack unwinding alike.
EchoSocketsClosedAtEnd::~EchoSocketsClosedAtEnd() {
    SendPendingRawSocketCloses();
}
