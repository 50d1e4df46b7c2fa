/*
 * Owns the clients a window would own: an ICMP client whose replies go to ICMPReply, a trace
 * client replaced on demand, and queued answers for input queries.
 */
#include "WindowlessCommandHost.h"

#include "PingCommand.h"

WindowlessCommandHost::WindowlessCommandHost() : icmp_(NewClient()) {}

WindowlessCommandHost::~WindowlessCommandHost() = default;

std::unique_ptr<TIdIcmpClient> WindowlessCommandHost::NewClient() {
    auto client = std::make_unique<TIdIcmpClient>();
    client->OnReply = [this](TComponent* sender, const TReplyStatus& reply) {
        ICMPReply(*this, sender, reply);
    };
    return client;
}

TIdIcmpClient& WindowlessCommandHost::RenewIcmp() {
    icmp_ = NewClient();
    return *icmp_;
}

TIdIcmpClient& WindowlessCommandHost::NewTraceClient() {
    // Resetting first means two trace clients never exist at once.
    trace_.reset(); // the old one goes before the new one comes
    trace_ = std::make_unique<TIdIcmpClient>();
    return *trace_;
}

bool WindowlessCommandHost::InputQuery(const std::string&, const std::string&, std::string& value) {
    // An empty queue answers as Cancel does, with false and value unchanged.
    if (answers_.empty())
        return false;
    value = answers_.front();
    answers_.pop_front();
    return true;
}
