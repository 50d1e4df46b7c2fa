/*
 * Splits listen text into an address part and a port part, then checks the port and the address in
 * that order. It fills a ListenRead with the address carrying the port, or with the first fault
 * found. The default address is used only when neither a bracket nor a colon split the text.
 */
#include "ListenAddress.h"

#include "AddressLiteral.h"
#include "NumberText.h"

ListenRead ReadListenAddress(const std::string& text, const IpAddress& defaultAddress) {
    ListenRead read;
    std::string portText = text;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos) {
            read.fault = ListenRead::Fault::Shape;
            return read;
        }
        read.addressText = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        read.addressText = text.substr(0, colon);
        portText = text.substr(colon + 1);
        // An IPv6 address written bare: the port cannot be told from its last group.
        IpAddress v6;
        // The whole text is tried as well, for IPv6 text whose part before the last colon is not
        // itself an address.
        if ((ParseIpLiteral(read.addressText, v6) && v6.IsIPv6()) ||
            (ParseIpLiteral(text, v6) && v6.IsIPv6())) {
            read.fault = ListenRead::Fault::UnbracketedIPv6;
            return read;
        }
    }
    const std::optional<uint16_t> port = ReadPort(portText, 0);
    // portText equals text only when nothing was split, so ":80" (a split with an empty address)
    // is a port fault.
    if ((read.addressText.empty() && portText != text) || !port) {
        read.fault = ListenRead::Fault::Port;
        return read;
    }
    IpAddress address = defaultAddress;
    // With no split the default address is kept; otherwise the typed part must parse, so "name:80"
    // gives NotNumeric.
    if (portText != text && !ParseIpLiteral(read.addressText, address)) {
        read.fault = ListenRead::Fault::NotNumeric;
        return read;
    }
    read.address = address.WithPort(*port);
    return read;
}
