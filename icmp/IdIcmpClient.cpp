/*
 * Runs Ping synchronously on the probe scheduler: the scheduler, its transport over this client's
 * socket and the loop that drives it are made on first use and reused after. Ping submits one
 * probe and runs the loop until it settles. It then turns the result stored by OnResult into an
 * exception, or into the reply status, a round-trip time and one OnReply call.
 */
#include "IdIcmpClient.h"

#include "EchoRequest.h"
#include "IcmpMatch.h"
#include "IdException.h"
#include "IdSocketErrors.h"
#include "ProbeLoop.h"
#include "ProbeScheduler.h"
#include "RawSocketTransport.h"
#include "TickCount.h"

// The client's published constants must equal the request builder's size and the sequence space's
// first number.
static_assert(TIdIcmpClient::kRequestBytes == echo_request::kBytes);
static_assert(TIdIcmpClient::kFirstSequence == SequenceSpace::kFirstNumber);

TIdIcmpClient::TIdIcmpClient() {
    Protocol = 1;
    sequence_ = kFirstSequence;
    ReceiveTimeout = 5000;
}

// The scheduler goes before the socket it reads (the base class's).
TIdIcmpClient::~TIdIcmpClient() {
    if (loop_ != nullptr && scheduler_)
        loop_->Release(*scheduler_);
}

ProbeScheduler& TIdIcmpClient::Scheduler() {
    if (scheduler_)
        return *scheduler_;
    // The transport sends through this client; both it and the scheduler live as long as the
    // client.
    transport_ = std::make_unique<RawSocketTransport>(*this);
    scheduler_ = std::make_unique<ProbeScheduler>(*transport_, ProbeScheduler::Settings{});
    if (shared_loop_ == nullptr)
        own_loop_ = std::make_unique<ProbeLoop>();
    // The loop is fixed here, so a WaitIn after the first Ping changes nothing.
    loop_ = shared_loop_ != nullptr ? shared_loop_ : own_loop_.get();
    loop_->Drive(*scheduler_);
    result_ = std::make_unique<ProbeResult>();
    // What the exchange raised before it had a scheduler: a datagram too short to read while
    // waiting, a failed receive.
    scheduler_->OnStray = [](const uint8_t* datagram, int length) {
        // Only a datagram too short to read raises; any other stray is ignored.
        if (icmp_match::ReadReference(datagram, length).names == icmp_match::Names::TooShort)
            throw EIdIcmpException("Not enough bytes received");
    };
    scheduler_->OnReceiveFailed = [](int error) {
        throw EIdSocketError(SocketErrorFromErrno(error));
    };
    // Each settled probe overwrites result_, which Ping reads once the loop returns.
    scheduler_->OnResult = [this](const ProbeResult& r) { *result_ = r; };
    return *scheduler_;
}

void TIdIcmpClient::Ping(const std::string& payload, uint16_t sequence) {
    if (sequence != 0)
        sequence_ = sequence;
    ProbeParams params;
    params.target = DestinationAddress();
    params.ttl = TTL();
    params.payload = payload;
    params.timeoutMs = ReceiveTimeout;
    // Unset here, so the scheduler takes the number; the counter follows it below.
    if (!numbers_from_space_)
        params.sequence = sequence_;
    ProbeScheduler& scheduler = Scheduler();
    const uint32_t t0 = GetTickCount();
    scheduler.Submit(std::move(params));
    try {
        loop_->RunUntilSettled();
    } catch (...) {
        scheduler.Abandon(); // the request's number is free again
        throw;
    }
    const ProbeResult& result = *result_;
    // A failed send rethrows the exception the scheduler captured.
    if (result.kind == ProbeResult::Kind::SendFailed)
        std::rethrow_exception(result.failure);
    // A report of any kind but rkError goes back as the reply.
    if (result.kind == ProbeResult::Kind::Report && result.reply.ReplyKind == rkError)
        throw EIdIcmpException("Non-echo type response received");
    reply_status_ = result.reply;
    const uint32_t t1 = GetTickCount();
    // The counter's own wrap rule: one less than the modular difference once it wrapped.
    const uint32_t elapsed = t1 >= t0 ? t1 - t0 : t1 - t0 - 1;
    reply_status_.RoundTripMs = elapsed;
    if (OnReply)
        OnReply(this, reply_status_);
    // The next request follows the number actually sent; 65535 wraps to 0.
    sequence_ = uint16_t(result.sequence + 1);
}
