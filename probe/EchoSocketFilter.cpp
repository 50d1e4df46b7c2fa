#include "EchoSocketFilter.h"

#include <linux/filter.h>
#include <sys/socket.h>

namespace {

// The identifier as a big-endian load of its two bytes reads it: the engine writes it low
// byte first.
uint32_t AsLoaded(uint16_t identifier) {
    return uint32_t(((identifier & 0xFF) << 8) | (identifier >> 8));
}

} // namespace

bool AttachEchoFilter(int fd, uint16_t identifier) {
    // A raw socket's filter sees the datagram from its IPv4 header on.
    const uint32_t id = AsLoaded(identifier);
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),          // 0: X = outer header length
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),           // 1: ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),    // 2: echo reply
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 8, 14, 2),   // 3: an echo request is no answer
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),           // 4: its identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 11, 12), // 5
        // A report: the quoted IPv4 header starts 8 bytes into the ICMP message.
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8 + 9),     // 6: quoted protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 10), // 7: ICMP
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8),         // 8: quoted header length
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),     // 9
        BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),        // 10
        BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),        // 11
        BPF_STMT(BPF_MISC | BPF_TAX, 0),               // 12: X = both header lengths
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8),         // 13: quoted ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 8, 0, 3),  // 14: an echo request
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 8 + 4),     // 15: quoted identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 0, 1), // 16
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),         // 17: keep all of it
        BPF_STMT(BPF_RET | BPF_K, 0),                  // 18: drop
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

bool AttachEchoFilter6(int fd, uint16_t identifier) {
    // A raw ICMPv6 socket's filter sees the message from its ICMPv6 header on.
    const uint32_t id = AsLoaded(identifier);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),          // 0: ICMPv6 type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 129, 0, 2), // 1: echo reply
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),          // 2: its identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 7, 8),  // 3
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 128, 7, 0), // 4: other informational messages
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 8 + 6),      // 5: quoted next header
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 58, 0, 5),  // 6: ICMPv6
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 8 + 40),     // 7: quoted type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 128, 0, 3), // 8: an echo request
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 8 + 40 + 4), // 9: quoted identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 0, 1),  // 10
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),          // 11: keep all of it
        BPF_STMT(BPF_RET | BPF_K, 0),                   // 12: drop
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}
