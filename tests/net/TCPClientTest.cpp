/*
 * Runs the TCP client against real loopback listeners through its connect, its failures and its
 * reset. A connect only starts the attempt; the test then polls until CheckConnect reports
 * completion, and queued bytes leave when DoSend gets a set holding the handle. Where exact times
 * matter, a fake clock replaces the real one.
 */
#include "net/CTCPClient.h"

#include <gtest/gtest.h>

#include "net/InspectedClient.h"
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/LoopbackPeer.h"

namespace {

TEST(TCPClient, ConnectCompletesOnceAndQueuedBytesGoOutAfterwards) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1"));
    InspectedClient client;
    client.Connect("", "127.0.0.1", listener.Port());
    EXPECT_TRUE(client.IsConnecting());
    // Queued while connecting: kept until the connection is up.
    client.QueueBytes(std::string("early"));

    ASSERT_TRUE(CompletesWithin(client, 5000));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_FALSE(client.IsConnecting());
    // CheckConnect reports the completion once: the poll above took it, so a further call returns
    // false although the client is connected.
    EXPECT_FALSE(client.CheckConnect());
    EXPECT_EQ(client.GetAddressString(), "127.0.0.1");
    const uint16_t port = listener.Port();
    // The port comes high byte first: 40000, which is 0x9C40, would give 156 and 64.
    EXPECT_EQ(client.GetPortBytes(), (ByteArray{uint8_t(port >> 8), uint8_t(port & 0xFF)}));
    EXPECT_EQ(client.GetAddressBytes(), (ByteArray{127, 0, 0, 1}));

    // Accepting this late works because the system completes a connection to a listening socket
    // before the program accepts it.
    LoopbackPeer server = listener.Accept();
    SocketSet write;
    write.Add(client.Handle());
    client.DoSend(&write);
    EXPECT_EQ(server.ReceiveExactly(5), "early");
}

TEST(TCPClient, ConnectWhileConnectingOrConnectedDoesNothing) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1"));
    LoopbackListener other;
    ASSERT_TRUE(other.Listen("127.0.0.1"));
    InspectedClient client;
    client.Connect("", "127.0.0.1", listener.Port());
    // The second listener is a real one, so a connect that wrongly went through would show up
    // there as a pending connection.
    client.Connect("", "127.0.0.1", other.Port());
    ASSERT_TRUE(CompletesWithin(client, 5000));
    client.Connect("", "127.0.0.1", other.Port());
    EXPECT_TRUE(listener.Accept(2000).IsOpen());
    // A short wait is enough to show that nothing came; it is spent in full on each passing run.
    EXPECT_FALSE(other.Accept(200).IsOpen());
    EXPECT_FALSE(client.HasError());
}

TEST(TCPClient, RefusedConnectIsNotSeenAndStaysConnecting) {
    InspectedClient client;
    client.Connect("", "127.0.0.1", UnusedPort());
    // The owner's time limit, not CheckConnect, ends such an attempt.
    EXPECT_FALSE(CompletesWithin(client, 300));
    EXPECT_TRUE(client.IsConnecting());
    EXPECT_FALSE(client.IsConnected());
}

TEST(TCPClient, UnresolvableHostSetsTheErrorButKeepsTheErrorNumber) {
    CTCPClient client;
    // The .invalid domain is reserved and never resolves, so the failure comes from the name
    // lookup and not from a socket call. The error flag is set while the number stays 0, hence the
    // name with 0 in it below.
    client.Connect("", "no-such-host.invalid", 40000);
    EXPECT_TRUE(client.HasError());
    EXPECT_EQ(client.GetErrorCode(), 0);
    EXPECT_EQ(client.GetErrorName(), "UNKNOWN ERROR (0)");
    EXPECT_FALSE(client.IsConnecting());
    EXPECT_FALSE(client.CheckConnect());
}

TEST(TCPClient, ALocalAddressThatCannotBeBoundSetsTheErrorAndConnectsNothing) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1"));
    CTCPClient client;
    // 192.0.2.1 is a documentation address, on no interface of this machine.
    client.Connect("192.0.2.1", "127.0.0.1", listener.Port());
    EXPECT_TRUE(client.HasError());
    // Unlike a failed lookup, a failed bind leaves a number behind.
    EXPECT_NE(client.GetErrorCode(), 0);
    EXPECT_FALSE(client.IsConnecting());
    EXPECT_FALSE(listener.Accept(200).IsOpen());
}

TEST(TCPClient, ConnectBindsTheLocalAddressWhenGiven) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1"));
    CTCPClient client;
    client.Connect("127.0.0.1", "127.0.0.1", listener.Port());
    EXPECT_TRUE(CompletesWithin(client, 5000));
    EXPECT_FALSE(client.HasError());
}

TEST(TCPClient, ResetGivesAFreshHandleClearFlagsEmptyBuffersAndNewTimes) {
    // The clock starts at 20000 ms. It has to be in place before the client is made and reset, so
    // that the times checked below come from it.
    FakeClock clock(20000);
    InspectedClient client;
    client.Connect("", "no-such-host.invalid", 40000);
    // The failed connect, the queued bytes and the filled receive buffer give Reset something to
    // clear in each place checked below.
    client.QueueBytes(std::string("stale"));
    client.GetReceiveBuffer()->assign("old");
    ASSERT_TRUE(client.HasError());

    clock.AdvanceSeconds(30);
    client.Reset();
    EXPECT_NE(client.Handle(), platform::kInvalidSocket);
    EXPECT_FALSE(client.HasError());
    EXPECT_EQ(client.GetErrorCode(), 0);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.IsConnecting());
    EXPECT_TRUE(client.PendingSend().empty());
    EXPECT_TRUE(client.GetReceiveBuffer()->empty());
    // Times are in whole seconds: 20 at the start plus the 30 advanced.
    EXPECT_EQ(client.GetLastReceiveTime(), 50u);
    EXPECT_EQ(client.GetLastSendTime(), 50u);
    EXPECT_EQ(client.GetAddressBytes(), (ByteArray{0, 0, 0, 0}));

    // And the fresh handle works.
    LoopbackListener listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1"));
    client.Connect("", "127.0.0.1", listener.Port());
    EXPECT_TRUE(CompletesWithin(client, 5000));
}

}  // namespace
