#include "IcmpReplacement.h"

#include "CommandHost.h"
#include "IdIcmpClient.h"

void ReplaceIcmpClient(CommandHost& host, int32_t receiveTimeout, const std::string& address) {
    TIdIcmpClient& fresh = host.RenewIcmp(); // OnReply is wired to ICMPReply by the window
    fresh.SetBufferSize(8192);
    fresh.Port = 0;
    fresh.Protocol = 1;
    fresh.ReceiveTimeout = receiveTimeout;
    fresh.Host = address;
}
