#pragma once

#include "Exception.h"

// Failures of the socket layer and the ICMP client. Messages are shown to the user as-is.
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

class EIdInvalidSocket : public EIdException {
public:
    EIdInvalidSocket() : EIdException("Cannot allocate socket.") {}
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

class EIdIcmpException : public EIdException {
public:
    using EIdException::EIdException;
};
