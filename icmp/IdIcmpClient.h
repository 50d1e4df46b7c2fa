#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IdIcmpException.h"
#include "IdIcmpReply.h"
#include "IdRawBase.h"

class ProbeScheduler;
class RawSocketTransport;
struct ProbeResult;

// One synchronous ICMP echo exchange per Ping: the request goes to the client's scheduler,
// which sends it and waits for the answer that refers to it or for ReceiveTimeout; OnReply is
// raised once. The socket stays open for the next Ping, until ReleaseSocket or the client's end.
class TIdIcmpClient : public TIdRawBase {
public:
    static constexpr int kBufferBytes = 1024;
    static constexpr int kRequestBytes = 52;
    static constexpr uint16_t kFirstSequence = 3489;

    TIdIcmpClient();
    ~TIdIcmpClient() override;

    // Raises the socket layer's failures, and EIdIcmpException for a reply it cannot take.
    void Ping(const std::string& payload = "", uint16_t sequence = 0);

    const TReplyStatus& LastReply() const { return reply_status_; }
    TOnReplyEvent OnReply;

    // Sequence number the next request carries.
    uint16_t SequenceCounter() const { return sequence_; }
    void SetSequenceCounter(uint16_t value) { sequence_ = value; }

private:
    ProbeScheduler& Scheduler();

    uint16_t sequence_ = kFirstSequence;
    TReplyStatus reply_status_;
    std::unique_ptr<RawSocketTransport> transport_;
    std::unique_ptr<ProbeScheduler> scheduler_;
    std::unique_ptr<ProbeResult> result_; // of the Ping under way
};
