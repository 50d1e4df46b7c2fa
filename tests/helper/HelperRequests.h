#pragma once

// Speaking to sondrel-icmp-helper by hand, as its tests and the attack tool do: raw request
// bytes, any descriptors attached, one answer read back.
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RawSocketHelperProtocol.h"

namespace helper_requests {

struct Reply {
    int error = -1; // -1: no answer
    uint32_t magic = 0;
    uint32_t operation = 0;
    int descriptors = 0; // descriptors that came along with the answer (there must be none)
};

// Starts `program` with `channel` as its descriptor 3, the way the engine starts the helper;
// its pid, or -1.
inline pid_t SpawnWithChannel(const std::string& program, int channel) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel, raw_socket_helper::kHelperChannelFd);
    char name[] = "sondrel-icmp-helper";
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// A request's bytes: the header, then the echo request (if any). Opens and sends are IPv4.
inline std::vector<uint8_t> Request(uint32_t operation, uint32_t socket, int32_t ttl,
                                    uint32_t destination = 0,
                                    const std::vector<uint8_t>& echo = {}) {
    using namespace raw_socket_helper;
    std::vector<uint8_t> bytes(sizeof(RequestHeader));
    RequestHeader header{};
    header.magic = kRequestMagic;
    header.operation = operation;
    header.socket = socket;
    header.ttl = ttl;
    if (operation == kOpen || operation == kSend)
        header.family = AF_INET;
    std::memcpy(header.destination, &destination, sizeof destination);
    std::memcpy(bytes.data(), &header, sizeof header);
    bytes.insert(bytes.end(), echo.begin(), echo.end());
    return bytes;
}

// Sends one message with `attach` as SCM_RIGHTS; true when all of it went.
inline bool SendWithDescriptors(int channel, const void* bytes, size_t length,
                                const std::vector<int>& attach) {
    iovec iov{const_cast<void*>(bytes), length};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * attach.size()));
    if (!attach.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * attach.size());
        std::memcpy(CMSG_DATA(c), attach.data(), sizeof(int) * attach.size());
    }
    return ::sendmsg(channel, &message, MSG_NOSIGNAL) == ssize_t(length);
}

// Receives one message into `bytes`, and the descriptors that came with it (close-on-exec)
// into `fds`; the bytes received, or -1.
inline ssize_t ReceiveWithDescriptors(int channel, void* bytes, size_t length,
                                      std::vector<int>& fds) {
    iovec in{bytes, length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
    msghdr received{};
    received.msg_iov = &in;
    received.msg_iovlen = 1;
    received.msg_control = control;
    received.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(channel, &received, MSG_CMSG_CLOEXEC);
    if (n < 0)
        return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&received); c; c = CMSG_NXTHDR(&received, c)) {
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    return n;
}

// Sends one message (with `attach` as SCM_RIGHTS) and reads one answer, waiting at most 2 s.
// Descriptors that come back are counted and closed.
inline Reply Exchange(int channel, const void* bytes, size_t length,
                      const std::vector<int>& attach = {}) {
    using raw_socket_helper::Answer;
    Reply reply;
    if (!SendWithDescriptors(channel, bytes, length, attach))
        return reply;
    pollfd p{channel, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1)
        return reply;
    Answer answer{};
    std::vector<int> came;
    const ssize_t n = ReceiveWithDescriptors(channel, &answer, sizeof answer, came);
    for (const int fd : came)
        ::close(fd);
    reply.descriptors = int(came.size());
    if (n != ssize_t(sizeof answer))
        return reply;
    reply.error = answer.error;
    reply.magic = answer.magic;
    reply.operation = answer.operation;
    return reply;
}

} // namespace helper_requests
