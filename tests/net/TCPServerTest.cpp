/*
 * Checks how the TCP server listens and accepts, with real peers on loopback. Most tests listen on
 * port 0, which lets the system choose a free port, and read the result from the server's socket
 * address. Accept takes a connection only if the set it is given holds the server's handle, so the
 * tests build that set by hand or wait for a pending connection first.
 */
#include "net/CTCPServer.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Clock.h"
#include "support/LoopbackPeer.h"

namespace {

class InspectedServer : public CTCPServer {
public:
    platform::SocketHandle Handle() const { return handle; }
};

// Waits for the listening handle to become readable (a pending connection).
SocketSet WaitPending(InspectedServer& server) {
    // The set is refilled before each wait, so each round asks about the server's handle afresh.
    // After 100 rounds it is returned even if nothing came, and the caller's check of Accept then
    // fails.
    SocketSet set;
    for (int i = 0; i < 100; ++i) {
        set.Clear();
        set.Add(server.Handle());
        if (platform::WaitReadable(set, 20000) > 0) {
            break;
        }
    }
    return set;
}

TEST(TCPServer, AcceptTakesOnePendingConnectionOnlyWhenTheHandleIsInTheSet) {
    InspectedServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    // The port is stored in network byte order and must be converted before a peer can use it.
    const uint16_t port = platform::NetworkToHost16(server.GetSocketAddress()->port);
    ASSERT_NE(port, 0);

    LoopbackPeer first;
    LoopbackPeer second;
    // Both connects succeed before the server accepts either, since the system queues them on the
    // listening socket.
    ASSERT_TRUE(first.ConnectTo("127.0.0.1", port));
    ASSERT_TRUE(second.ConnectTo("127.0.0.1", port));

    // Two connections are waiting here, so the null result comes from the empty set alone.
    SocketSet empty;
    EXPECT_EQ(server.Accept(&empty), nullptr);

    SocketSet ready = WaitPending(server);
    std::unique_ptr<CTCPSocket> one(server.Accept(&ready));
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(one->IsConnected());
    EXPECT_EQ(one->GetAddressString(), "127.0.0.1");

    ready = WaitPending(server);
    std::unique_ptr<CTCPSocket> two(server.Accept(&ready));
    ASSERT_NE(two, nullptr);

    // Nothing pending: accept fails, which leaves the server without error.
    SocketSet stale;
    // The set claims the handle is ready although the queue is empty, so Accept really tries and
    // has to return without blocking.
    stale.Add(server.Handle());
    EXPECT_EQ(server.Accept(&stale), nullptr);
    EXPECT_FALSE(server.HasError());
}

TEST(TCPServer, AnAddressThatIsNotDottedTextListensOnAllAddresses) {
    for (const char* text : {"localhost", "255.255.255.255", ""}) {
        InspectedServer server;
        ASSERT_TRUE(server.Listen(text, 0)) << text;
        EXPECT_EQ(server.GetSocketAddress()->address, 0u) << text;
        EXPECT_EQ(server.GetAddressString(), "0.0.0.0");
    }
}

TEST(TCPServer, ListenOnAnAddressThatIsNotLocalFailsWithTheBindError) {
    InspectedServer server;
    // TEST-NET-1: never an address of this machine.
    EXPECT_FALSE(server.Listen("192.0.2.1", 0));
    EXPECT_TRUE(server.HasError());
    EXPECT_EQ(server.GetErrorName(), "EADDRNOTAVAIL");
    // A failed server accepts nothing and does not listen again.
    SocketSet set;
    set.Add(server.Handle());
    EXPECT_EQ(server.Accept(&set), nullptr);
    // This address would be fine for a new server; the earlier error alone makes the call fail.
    EXPECT_FALSE(server.Listen("127.0.0.1", 0));
}

TEST(TCPServer, FixedPortIsKeptInTheSocketAddress) {
    const uint16_t port = UnusedPort();
    InspectedServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", port));
    const platform::SocketAddress* address = server.GetSocketAddress();
    EXPECT_EQ(address->family, platform::kAddressFamilyInet);
    EXPECT_EQ(platform::NetworkToHost16(address->port), port);
    EXPECT_EQ(server.GetAddressString(), "127.0.0.1");
}

}  // namespace
