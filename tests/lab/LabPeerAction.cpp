/*
 * Builds each scripted action from a default-constructed LabPeerAction, setting only the fields
 * that its kind reads and leaving the rest at their declared defaults. TimeExceeded and Icmp6Error
 * start from Unreachable and then change the type, so they keep its Error kind, source, delay and
 * quote length.
 */
#include "LabPeerAction.h"

#include <utility>

LabPeerAction LabPeerAction::Echo(int delayMs, uint8_t ttl) {
    LabPeerAction action;
    action.kind = Kind::EchoReply;
    action.delayMs = delayMs;
    action.ttl = ttl;
    return action;
}

LabPeerAction LabPeerAction::LateEcho(int delayMs, uint8_t ttl) {
    // The same action as Echo, built by forwarding both arguments unchanged.
    return Echo(delayMs, ttl);
}

LabPeerAction LabPeerAction::OtherSequence(int delayMs, std::optional<uint16_t> sequence) {
    LabPeerAction action;
    action.kind = Kind::OtherSequence;
    action.delayMs = delayMs;
    action.sequence = sequence;
    return action;
}

LabPeerAction LabPeerAction::Unreachable(uint8_t code, const std::string& from, int delayMs,
                                         int quoteBytes) {
    LabPeerAction action;
    action.kind = Kind::Error;
    action.type = 3;
    action.code = code;
    action.from = from;
    action.delayMs = delayMs;
    action.quoteBytes = quoteBytes;
    return action;
}

LabPeerAction LabPeerAction::TimeExceeded(const std::string& from, uint8_t code, int delayMs,
                                          int quoteBytes) {
    // The code argument comes after `from` here but before it in Unreachable, so it is passed in
    // Unreachable's order; only the type is changed, from 3 to 11.
    LabPeerAction action = Unreachable(code, from, delayMs, quoteBytes);
    action.type = 11;
    return action;
}

LabPeerAction LabPeerAction::Redirect(const std::string& from, const std::string& gateway,
                                      uint8_t code, int delayMs) {
    LabPeerAction action;
    action.kind = Kind::Redirect;
    // The type is set to 5 even though the kind is Redirect rather than Error; quoteBytes stays
    // -1, so the whole request is quoted.
    action.type = 5;
    action.code = code;
    action.from = from;
    action.gateway = gateway;
    action.delayMs = delayMs;
    return action;
}

LabPeerAction LabPeerAction::Truncated(int totalBytes, int delayMs) {
    LabPeerAction action;
    action.kind = Kind::Truncated;
    action.totalBytes = totalBytes;
    action.delayMs = delayMs;
    return action;
}

LabPeerAction LabPeerAction::UnrelatedEcho(int delayMs) {
    LabPeerAction action;
    action.kind = Kind::UnrelatedEcho;
    action.delayMs = delayMs;
    return action;
}

LabPeerAction LabPeerAction::TimestampReply(int delayMs) {
    LabPeerAction action;
    action.kind = Kind::TimestampReply;
    action.delayMs = delayMs;
    return action;
}

LabPeerAction LabPeerAction::Icmp6Error(uint8_t type, uint8_t code, const std::string& from,
                                        int delayMs, int quoteBytes, uint32_t mtu) {
    // Setting icmp6 marks type and code as ICMPv6 values used as given; mtu is set only here, and
    // every other factory leaves it at 0.
    LabPeerAction action = Unreachable(code, from, delayMs, quoteBytes);
    action.type = type;
    action.icmp6 = true;
    action.mtu = mtu;
    return action;
}

LabPeerAction LabPeerAction::Custom(std::vector<uint8_t> icmp, const std::string& from, int delayMs,
                                    bool fillChecksum) {
    LabPeerAction action;
    action.kind = Kind::Custom;
    // The message is taken by value and moved in, so the caller can hand over a temporary without
    // a copy.
    action.icmp = std::move(icmp);
    action.from = from;
    action.delayMs = delayMs;
    action.fillChecksum = fillChecksum;
    return action;
}
