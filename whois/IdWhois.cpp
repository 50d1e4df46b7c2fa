/*
 * Sets the client's WHOIS defaults and runs one exchange: connect, send the line, read to the end,
 * then disconnect whether it succeeded or threw.
 */
#include "IdWhois.h"

#include "WhoisSettings.h"

TIdWhois::TIdWhois() {
    Host = DefaultWhoisHost;
    Port = WhoisPort;
    ConnectTimeout = WhoisConnectTimeoutMs;
    ReadTimeout = WhoisReadTimeoutMs;
    MaxReadBytes = WhoisMaxAnswerBytes;
}

std::string TIdWhois::Query(const std::string& Domain) {
    Connect();
    std::string answer;
    try {
        WriteLn(Domain);
        answer = ReadAll();
    } catch (...) {
        Disconnect();
        throw;
    }
    Disconnect();
    return answer;
}
