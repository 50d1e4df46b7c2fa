#include "FastScan.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "CommandHost.h"
#include "CommandOptions.h"
#include "EchoSequences.h"
#include "EchoSweep.h"
#include "RawSocketAdvice.h"
#include "ReplyLines.h"

ScanSummary RunFastScan(const ScanRange& range, const PingOptions& options, CommandHost& host) {
    AppendScanHeader(host, range);

    std::vector<std::string> texts;
    std::vector<uint32_t> addresses;
    for (int32_t octet = range.firstOctet; octet <= range.lastOctet; ++octet) {
        texts.push_back(range.prefix + std::to_string(octet));
        addresses.push_back(inet_addr(texts.back().c_str()));
    }

    ScanSummary summary;
    EchoSequences numbers;
    TEchoSweep sweep;
    sweep.PaceMs = options.fastScanPaceMs;
    sweep.ReceiveTimeout = options.scanPingTimeout;
    sweep.FirstSequence = numbers.TakeRun(uint16_t(addresses.size()));
    sweep.OnSend = [&](size_t i) {
        summary.lastAddress = texts[i];
        host.SetStatusText(" Status: Pinging " + summary.lastAddress);
    };
    sweep.OnSettled = [&](size_t i, const TReplyStatus& reply) {
        if (ListScanReply(host, options, texts[i], options.scanPingTimeout, reply))
            ++summary.listed;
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
    sweep.StopRequested = [&] { return host.AbortRequested(); };
    sweep.Run(addresses);

    summary.stopped = AppendScanEnd(host, summary.lastAddress, summary.listed);
    return summary;
}
