// Started as root by the helper lab tests: becomes user and group 65534 with no capability,
// then pings each host with the echo client, whose raw sockets must come from the helper.
//
//   unprivileged_ping HELPER [--ttl N] [--timeout MS] HOST...
//
// Prints one line per ping ("ping HOST ok KIND TYPE FROM" or "ping HOST error MESSAGE", and
// "reason HOST KIND ERRNO" after a failure to get a raw socket) and the capability lines of its
// own /proc status and of the helper's.
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "IdException.h"
#include "IdIcmpClient.h"
#include "RawSocketHelperClient.h"

namespace {

constexpr uid_t kNobody = 65534;

void PrintStatus(const std::string& who, const std::string& path) {
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Cap", 0) == 0 || line.rfind("NoNewPrivs", 0) == 0 ||
            line.rfind("Uid", 0) == 0)
            std::printf("%s %s\n", who.c_str(), line.c_str());
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "unprivileged_ping: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: unprivileged_ping HELPER [--ttl N] HOST...\n");
        return 2;
    }
    // Leaving uid 0 clears the permitted and effective sets; ambient ones go explicitly.
    if (::setgroups(0, nullptr) != 0)
        Fail("setgroups");
    if (::setresgid(kNobody, kNobody, kNobody) != 0)
        Fail("setresgid");
    if (::setresuid(kNobody, kNobody, kNobody) != 0)
        Fail("setresuid");
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        Fail("ambient");

    RawSocketHelperClient::Instance().SetHelperPath(argv[1]);
    int first = 2;
    int ttl = 0;
    int timeout = 2000;
    for (; first + 1 < argc && std::string(argv[first]).rfind("--", 0) == 0; first += 2) {
        if (std::string(argv[first]) == "--ttl")
            ttl = std::atoi(argv[first + 1]);
        else if (std::string(argv[first]) == "--timeout")
            timeout = std::atoi(argv[first + 1]);
    }
    TIdIcmpClient client;
    client.ReceiveTimeout = timeout;
    for (int i = first; i < argc; ++i) {
        client.Host = argv[i];
        try {
            if (ttl > 0)
                client.SetTTL(ttl);
            client.Ping();
            const TReplyStatus& r = client.LastReply();
            std::printf("ping %s ok %d %d %s\n", argv[i], int(r.ReplyKind), int(r.MessageType),
                        r.FromAddress.c_str());
        } catch (const EIdInvalidSocket& e) {
            std::printf("ping %s error %s\n", argv[i], e.what());
            std::printf("reason %s %d %d\n", argv[i], int(e.Reason().kind), e.Reason().error);
        } catch (const std::exception& e) {
            std::printf("ping %s error %s\n", argv[i], e.what());
        }
    }
    PrintStatus("self", "/proc/self/status");
    if (const pid_t helper = RawSocketHelperClient::Instance().HelperPid(); helper > 0)
        PrintStatus("helper", "/proc/" + std::to_string(helper) + "/status");
    std::fflush(stdout);
    return 0;
}
