// The raw socket's life, inside the lab (raw sockets need root).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "IdException.h"
#include "IdIcmpClient.h"
#include "Lab.h"
#include "LabRouters.h"
#include "ReadableWait.h"
#include "TickCount.h"

namespace {

int OpenDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

} // namespace

// SetTTL on its own raises the descriptor count by one, so the raw socket opens at that call
// rather than at the first Ping. ReleaseSocket brings the count back to where it started, and the
// TTL setting survives the release.
TEST(RawSocketLife, SetTtlOpensAtOnceAndReleaseCloses) {
    SONDREL_REQUIRE_LAB();
    const int before = OpenDescriptors();
    TIdIcmpClient client;
    client.SetTTL(1);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    client.ReleaseSocket();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(client.TTL(), 1);
}

TEST(RawSocketLife, WithoutTheRawSocketRightTheSocketCannotBeAllocated) {
    SONDREL_REQUIRE_LAB();
    // The right is dropped in a forked child so that the test process keeps it. The child reports
    // its outcome only through its exit status, which the message on the final expectation
    // decodes.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!lab::DropRawSocketRight())
            _exit(3);
        TIdIcmpClient client;
        client.Host = "127.0.0.1";
        try {
            client.Ping();
        } catch (const EIdInvalidSocket& e) {
            _exit(std::string(e.what()) == "Cannot allocate socket." ? 0 : 2);
        } catch (...) {
            _exit(4);
        }
        _exit(1);
    }
    int status = 0;
    // Waiting on this exact child and checking for a normal exit separates a crash in the child
    // from a wrong exit code.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: pinged anyway, 2: other text, 3: capset, 4: other error";
}

TEST(RawSocketLife, TtlOneBringsTimeExceededFromTheFirstRouterOnEverySocket) {
    SONDREL_REQUIRE_LAB();
    LabRouters routers(2);
    TIdIcmpClient client;
    // A 2000 ms receive timeout gives each routed reply time to come back before Ping gives up.
    client.Host = routers.EndAddress();
    client.ReceiveTimeout = 2000;
    client.Ping();
    EXPECT_EQ(client.LastReply().ReplyKind, rkEcho) << "the end host answers at full TTL";
    // From here on every probe dies at the first hop, so the reply must come from router 1 rather
    // than from the end host.
    client.SetTTL(1);
    for (int i = 0; i < 2; ++i) { // the second Ping opens a new socket
        // The counter is read before each Ping, so the reply can be matched to the request just
        // sent even after the socket is reopened.
        const uint16_t sequence = client.SequenceCounter();
        client.Ping();
        EXPECT_EQ(client.LastReply().ReplyKind, rkTTLExceeded);
        EXPECT_EQ(client.LastReply().MessageType, 11);
        EXPECT_EQ(client.LastReply().FromAddress, LabRouters::RouterAddress(1));
        EXPECT_EQ(client.LastReply().SequenceNumber, sequence);
    }
    // With one more hop allowed, the reply comes from the second router instead.
    client.SetTTL(2);
    client.Ping();
    EXPECT_EQ(client.LastReply().FromAddress, LabRouters::RouterAddress(2));
}
