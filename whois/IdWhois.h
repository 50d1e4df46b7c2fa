#pragma once

#include <string>

#include "IdTCPClient.h"

// The WHOIS client: one query line over TCP, the answer read until the server closes.
class TIdWhois : public TIdTCPClient {
public:
    // Host DefaultWhoisHost, port 43, and the read bounds of WhoisSettings.h.
    TIdWhois();

    // Connects to Host, sends Domain and CR LF (nothing else), reads until the server closes
    // (or a read bound is reached: LastReadEnd), and disconnects on every path.
    std::string Query(const std::string& Domain);
};
