#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IdIcmpException.h"
#include "IdIcmpReply.h"
#include "IdRawBase.h"

class ProbeLoop;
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

    // The command's loop waits for this client's answers (with whatever else the command
    // waits on) instead of one of the client's own. Set before the first Ping; the loop
    // outlives the client.
    void WaitIn(ProbeLoop& loop) { shared_loop_ = &loop; }

    const TReplyStatus& LastReply() const { return reply_status_; }
    TOnReplyEvent OnReply;

    // Sequence number the next request carries.
    uint16_t SequenceCounter() const { return sequence_; }
    void SetSequenceCounter(uint16_t value) { sequence_ = value; }
    // A command's client keeps no counter of its own: each request takes the process's next
    // free number (SequenceSpace) when it goes out, so commands running at once keep apart.
    // The counter then follows the number last sent.
    void TakeNumbersFromSpace() { numbers_from_space_ = true; }

private:
    ProbeScheduler& Scheduler();

    uint16_t sequence_ = kFirstSequence;
    bool numbers_from_space_ = false;
    TReplyStatus reply_status_;
    std::unique_ptr<RawSocketTransport> transport_;
    std::unique_ptr<ProbeScheduler> scheduler_;
    std::unique_ptr<ProbeLoop> own_loop_; // waits on the client's sockets
    ProbeLoop* shared_loop_ = nullptr;
    ProbeLoop* loop_ = nullptr;           // one of the two, once there is a scheduler
    std::unique_ptr<ProbeResult> result_; // of the Ping under way
};
