#pragma once

#include <utility>

#include "Exception.h"
#include "RawSocketFailure.h"

// Failures of the socket layer (the ICMP client's own: IdIcmpException.h). Messages are shown
// to the user as-is.
class EIdException : public Exception {
public:
    using Exception::Exception;
};

// A failed socket call: carries the Windows Sockets style error number and shows
// "Socket Error # <number>\r\n<text>".
class EIdSocketError : public EIdException {
public:
    explicit EIdSocketError(int number);
    int LastError() const { return number_; }

private:
    int number_;
};

// No raw socket could be had; the message stays the class library's, the reason comes along
// for the command that explains it.
class EIdInvalidSocket : public EIdException {
public:
    explicit EIdInvalidSocket(RawSocketFailure reason = {})
        : EIdException("Cannot allocate socket."), reason_(std::move(reason)) {}
    const RawSocketFailure& Reason() const { return reason_; }

private:
    RawSocketFailure reason_;
};

class EIdSocketHandleError : public EIdException {
public:
    using EIdException::EIdException;
};

class EIdPackageSizeTooBig : public EIdSocketHandleError {
public:
    EIdPackageSizeTooBig() : EIdSocketHandleError("Package Size Too Big.") {}
};

class EIdNotAllBytesSent : public EIdSocketHandleError {
public:
    EIdNotAllBytesSent() : EIdSocketHandleError("Not all bytes sent.") {}
};
