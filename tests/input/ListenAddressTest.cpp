// Where a server listens, as typed after --metrics.
#include "ListenAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

// A bare port takes the default address passed in. An IPv6 address needs brackets, and a name or a
// short dotted form is refused as not numeric. Faults are told apart: a broken bracket shape,
// unbracketed IPv6, a missing, empty or out-of-range port, or a host that is not a numeric
// address.
TEST(ListenAddressTest, AddressAndPortOrTheFault) {
    using Fault = ListenRead::Fault;
    const struct {
        const char* text;
        Fault fault;
        const char* address; // with the fault None
        int port;
    } cases[] = {
        {"9100", Fault::None, "127.0.0.1", 9100},
        {"0", Fault::None, "127.0.0.1", 0},
        {"198.51.100.1:9100", Fault::None, "198.51.100.1", 9100},
        {"0.0.0.0:0", Fault::None, "0.0.0.0", 0},
        {"[::1]:9100", Fault::None, "::1", 9100},
        {"[::]:80", Fault::None, "::", 80},
        {"[198.51.100.1]:80", Fault::None, "198.51.100.1", 80},
        {"[::1]9100", Fault::Shape, "", 0},
        {"[::1", Fault::Shape, "", 0},
        {"::1:9100", Fault::UnbracketedIPv6, "", 0},
        {"::1", Fault::UnbracketedIPv6, "", 0},
        {"2001:db8::1:80", Fault::UnbracketedIPv6, "", 0},
        {"198.51.100.1:99999", Fault::Port, "", 0},
        {"198.51.100.1:", Fault::Port, "", 0},
        {":9100", Fault::Port, "", 0},
        {"[]:9100", Fault::Port, "", 0},
        {"", Fault::Port, "", 0},
        {"port", Fault::Port, "", 0},
        {"localhost:9100", Fault::NotNumeric, "", 0},
        {"a:b:9100", Fault::NotNumeric, "", 0}, // not an address, however many colons
        {"198.51.100:9100", Fault::NotNumeric, "", 0},
        {"[name]:9100", Fault::NotNumeric, "", 0},
    };
    for (const auto& c : cases) {
        const ListenRead read = ReadListenAddress(c.text, IpAddress::FromV4(htonl(0x7f000001)));
        EXPECT_EQ(read.fault, c.fault) << c.text;
        // Address and port are compared only when the read succeeded.
        if (c.fault != Fault::None)
            continue;
        EXPECT_EQ(read.address.Text(), c.address) << c.text;
        EXPECT_EQ(read.address.Port(), c.port) << c.text;
    }
}

// On refusal the host part is kept as typed, without port or brackets, for a message to quote. An
// empty default is enough because these reads fail anyway.
TEST(ListenAddressTest, TheRefusedAddressIsKeptAsTyped) {
    EXPECT_EQ(ReadListenAddress("localhost:9100", {}).addressText, "localhost");
    EXPECT_EQ(ReadListenAddress("[name]:9100", {}).addressText, "name");
}

} // namespace
