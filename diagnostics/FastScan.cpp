#include "FastScan.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "CommandHost.h"
#include "EchoSweep.h"
#include "IdIcmpClient.h"
#include "RangeScan.h"
#include "RawSocketAdvice.h"
#include "RunState.h"

void RunFastScan(CommandHost& host) {
    using namespace sdMainUnit;
    std::string prefix;
    if (!PrepareScanRange(host, prefix))
        return;
    AppendScanHeader(host, prefix);

    std::vector<std::string> texts;
    std::vector<uint32_t> addresses;
    for (int32_t octet = FirstOctet; octet <= LastOctet; ++octet) {
        texts.push_back(prefix + std::to_string(octet));
        addresses.push_back(inet_addr(texts.back().c_str()));
    }

    TEchoSweep sweep;
    sweep.PaceMs = FastScanPaceMs;
    sweep.ReceiveTimeout = ScanPingTimeout;
    sweep.FirstSequence = host.Icmp().SequenceCounter();
    std::string last;
    sweep.OnSend = [&](size_t i) {
        last = texts[i];
        host.SetStatusText(" Status: Pinging " + last);
    };
    // Each answer reaches the window's reply handler as the plain scan's would: through the
    // client's OnReply, with the client's Host naming the address it is about.
    sweep.OnSettled = [&](size_t i, const TReplyStatus& reply) {
        TIdIcmpClient& icmp = host.Icmp();
        icmp.Host = texts[i];
        if (icmp.OnReply)
            icmp.OnReply(&icmp, reply);
    };
    // As in the plain scan, the address counts as silent; the first failure of the run to get
    // a raw socket is explained once.
    sweep.OnSendFailed = [&](size_t, std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            ExplainEchoFailure(host);
        }
    };
    sweep.StopRequested = [] { return AbortRequested; };
    sweep.Run(addresses);

    host.Icmp().Host = last;
    AppendScanEnd(host, last);
}
