#pragma once

#include <string>

// The program reports socket failures with the Windows Sockets numbers and texts its users
// know; Linux errno values are mapped onto them here.
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;
constexpr int WSAEMSGSIZE = 10040;

// errno -> socket error number. An errno without a counterpart is passed through unchanged
// (always below 10000, so it cannot be mistaken for a mapped number; its text is empty).
int SocketErrorFromErrno(int err);

// getaddrinfo/getnameinfo result (EAI_*) -> socket error number: a name that does not exist
// (or has no address) is WSAHOST_NOT_FOUND, a temporary failure WSATRY_AGAIN. Read errno on
// the thread whose call failed.
int SocketErrorFromGai(int rc);

// The socket layer's text for a number; empty for a number without one.
std::string SocketErrorText(int number);

// "Socket Error # %d\r\n%s"
std::string SocketErrorMessage(int number);
