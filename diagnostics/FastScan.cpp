#include "FastScan.h"

#include <string>
#include <vector>

#include "CommandHost.h"
#include "CommandOptions.h"
#include "ProbeLoop.h"
#include "ProbeScheduler.h"
#include "RawSocketAdvice.h"
#include "RawSocketTransport.h"
#include "ReplyLines.h"

namespace {

constexpr int64_t kNsPerMs = 1'000'000;

} // namespace

ScanSummary RunFastScan(const ScanRange& range, const PingOptions& options, CommandHost& host) {
    ReportScanStart(host, range);

    std::vector<std::string> texts;
    for (int32_t octet = range.firstOctet; octet <= range.lastOctet; ++octet)
        texts.push_back(range.At(octet).Text());

    ScanSummary summary;
    // One socket for the whole range, with the kernel filter (other programs' pings never wake
    // the window) and kernel time stamps (a slow listing step never makes an answer late).
    RawSocketTransport transport(RawSocketTransport::Settings{true, true});
    ProbeScheduler::Settings settings;
    settings.paceNs = int64_t(std::max<int32_t>(options.fastScanPaceMs, 0)) * kNsPerMs;
    settings.release = ProbeScheduler::Release::InSubmissionOrder;
    ProbeScheduler scheduler(transport, settings);
    scheduler.OnSend = [&](const ProbeParams& probe) {
        summary.lastAddress = texts[probe.tag];
        host.SetStatusText(" Status: Pinging " + summary.lastAddress);
    };
    scheduler.OnResult = [&](const ProbeResult& result) {
        if (ListScanReply(host, options, texts[result.tag], options.scanPingTimeout, result.reply))
            ++summary.listed;
    };
    // As in the plain scan, the address counts as silent; the first failure of the run to get
    // a raw socket is explained once.
    scheduler.OnSendFailed = [&](const ProbeParams&, std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            ExplainEchoFailure(host);
        }
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        ProbeParams probe;
        probe.target = range.At(range.firstOctet + int32_t(i));
        probe.timeoutMs = options.scanPingTimeout;
        probe.tag = i;
        scheduler.Submit(std::move(probe));
    }
    // Esc stops the sending; requests already out are finished.
    ProbeLoop loop;
    loop.Drive(scheduler);
    loop.RunUntilSettled([&] { return host.AbortRequested(); });

    summary.stopped = ReportScanEnd(host, summary.lastAddress, summary.listed);
    return summary;
}
