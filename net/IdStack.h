#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Name resolution shared by the engine and the address helpers: IPv4 only. A lookup made on
// the thread of an active anti-freeze (the window's) keeps the window alive while it waits.

// Runs a blocking resolver call so that the window stays alive: on the anti-freeze's thread
// it runs on a short-lived thread of its own, and this one waits for it cooperatively (the
// thread has ended when this returns); anywhere else it simply runs here.
void RunLookupCooperatively(const std::function<void()>& lookup);

// First IPv4 address of the forward lookup of name, in network byte order. Returns 0 on
// success, else a socket error number (WSAHOST_NOT_FOUND for a name that does not exist).
int ResolveIPv4(const std::string& name, uint32_t& addressNetworkOrder);

// Four decimal numbers joined by "." (no leading zeros) for an address in network order.
std::string DottedQuad(uint32_t addressNetworkOrder);
