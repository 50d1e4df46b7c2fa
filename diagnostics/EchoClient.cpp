#include "EchoClient.h"

#include "IdIcmpClient.h"
#include "RawSocketSource.h"

std::unique_ptr<TIdIcmpClient> NewEchoClient(int32_t receiveTimeout, const std::string& address,
                                             uint16_t sequence) {
    auto client = std::make_unique<TIdIcmpClient>();
    client->SetBufferSize(8192);
    client->Port = 0;
    client->Protocol = 1;
    client->ReceiveTimeout = receiveTimeout;
    client->Host = address;
    client->SetSequenceCounter(sequence);
    return client;
}

EchoSocketsClosedAtEnd::~EchoSocketsClosedAtEnd() {
    SendPendingRawSocketCloses();
}
