/*
 * Tests the socket-error exceptions and their messages, the mapping of Linux errno values onto
 * socket error numbers, how raw destinations are turned into addresses, and the values a raw base
 * and an echo client start with.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>

#include "IdException.h"
#include "IdIcmpClient.h"
#include "IdRawBase.h"
#include "IdSocketErrors.h"

// The text is "Socket Error # N", CRLF, then the number's own text; an unknown number such as
// 12345 ends after the CRLF, and the odd trailing space of 10035 and missing period of 10066 are
// matched exactly.
TEST(SocketErrors, MessageCarriesNumberCrLfAndText) {
    EIdSocketError e(11001);
    EXPECT_EQ(e.LastError(), 11001);
    EXPECT_STREQ(e.what(), "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(SocketErrorMessage(10035), "Socket Error # 10035\r\nOperation would block. ");
    EXPECT_EQ(SocketErrorMessage(10066), "Socket Error # 10066\r\nDirectory not empty");
    EXPECT_EQ(SocketErrorMessage(12345), "Socket Error # 12345\r\n");
}

// EACCES and EPERM both give 10013, so the mapping cannot be inverted.
TEST(SocketErrors, LinuxErrorsMapOntoSocketNumbers) {
    const std::pair<int, int> table[] = {
        {EINTR, 10004},     {EACCES, 10013},       {EPERM, 10013},        {EINVAL, 10022},
        {EMSGSIZE, 10040},  {ENETDOWN, 10050},     {ENETUNREACH, 10051},  {ECONNRESET, 10054},
        {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},
    };
    for (auto [err, number] : table)
        EXPECT_EQ(SocketErrorFromErrno(err), number) << err;
    EXPECT_EQ(SocketErrorText(SocketErrorFromErrno(EHOSTUNREACH)), "No route to host.");
}

TEST(SocketErrors, FixedMessages) {
    EXPECT_STREQ(EIdInvalidSocket().what(), "Cannot allocate socket.");
    EXPECT_STREQ(EIdPackageSizeTooBig().what(), "Package Size Too Big.");
    EXPECT_STREQ(EIdNotAllBytesSent().what(), "Not all bytes sent.");
}

// Localhost matches in any case, brackets around an IPv6 literal are dropped, and an IPv4-mapped
// IPv6 address comes out as a dotted quad.
TEST(RawDestination, LocalhostInAnyCaseAndLiteralsSkipTheResolver) {
    for (const char* name : {"localhost", "LOCALHOST", "LocalHost"})
        EXPECT_EQ(TIdRawBase::ResolveDestination(name).Text(), "127.0.0.1") << name;
    EXPECT_EQ(TIdRawBase::ResolveDestination("198.51.100.7").Text(), "198.51.100.7");
    EXPECT_EQ(TIdRawBase::ResolveDestination("0.0.0.0").Text(), "0.0.0.0");
    EXPECT_EQ(TIdRawBase::ResolveDestination("[2001:db8::5]").Text(), "2001:db8::5");
    EXPECT_EQ(TIdRawBase::ResolveDestination("::ffff:198.51.100.7").Text(), "198.51.100.7");
}

TEST(RawDefaults, ConstructorValues) {
    TIdRawBase base;
    EXPECT_EQ(base.BufferSize(), 8192);
    EXPECT_EQ(base.Protocol, 255);
    EXPECT_EQ(base.ReceiveTimeout, 0);
    EXPECT_EQ(base.Port, 0);
    EXPECT_EQ(base.TTL(), 128);
    EXPECT_TRUE(base.Host.empty());
}

// The counter starts at 3489, the first sequence the lab tests expect a ping to carry.
TEST(RawDefaults, EchoClientValues) {
    TIdIcmpClient client;
    EXPECT_EQ(client.Protocol, 1);
    EXPECT_EQ(client.ReceiveTimeout, 5000);
    EXPECT_EQ(client.BufferSize(), 8192);
    EXPECT_EQ(client.SequenceCounter(), 3489);
    const TReplyStatus& r = client.LastReply();
    EXPECT_EQ(r.ByteCount, 0);
    EXPECT_TRUE(r.FromAddress.empty());
    EXPECT_EQ(r.RoundTripMs, 0u);
    EXPECT_EQ(r.ReplyKind, rkEcho);
}

// A zero or negative length, or a null buffer, returns 0 before any socket is opened, so Protocol
// -1 never gets to raise.
TEST(RawDefaults, ReceiveWithoutCapacityTouchesNoSocket) {
    TIdIcmpClient client;
    client.Protocol = -1; // opening any socket would fail and raise
    uint8_t buffer[8];
    EXPECT_EQ(client.ReceiveDatagram(buffer, 0, 100), 0);
    EXPECT_EQ(client.ReceiveDatagram(buffer, -5, 100), 0);
    EXPECT_EQ(client.ReceiveDatagram(nullptr, 8, 100), 0);
}
