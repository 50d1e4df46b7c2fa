#pragma once

// Capability handling of sondrel-icmp-helper: it keeps CAP_NET_RAW (permitted only) and
// nothing else, and raises CAP_NET_RAW into the effective set only around socket().

// Drops every capability but a permitted CAP_NET_RAW, clears the bounding set as far as the
// process may, clears the ambient and inheritable sets and sets no_new_privs. False when the
// process would keep more than that.
bool DropToNetRawOnly();

// Opens socket(AF_INET, SOCK_RAW, IPPROTO_ICMP), or (AF_INET6) socket(AF_INET6, SOCK_RAW,
// IPPROTO_ICMPV6), with CAP_NET_RAW effective for the call. The descriptor, or -errno.
int OpenIcmpSocketWithNetRaw(int family);
