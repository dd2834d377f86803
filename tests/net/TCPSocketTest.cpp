/*
 * Drives accepted TCP sockets by hand over loopback and checks how their buffers, times and error
 * state change. The fixture gives each of its tests a fresh connection: bytes come in from the
 * peer or through QueueBytes, and move only when the test passes DoReceive or DoSend a set holding
 * the handle. Tests of exact times put a fake clock in place. The last two tests look at the
 * handle sets alone and need no connection.
 */
#include "net/CTCPSocket.h"

#include <gtest/gtest.h>

#include <memory>

#include "net/CTCPClient.h"
#include "net/CTCPServer.h"
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/LoopbackPeer.h"
#include "support/ProgressWatch.h"
#include "support/WaitUntil.h"

namespace {

// Shows the buffers the tests check.
class InspectedSocket : public CTCPSocket {
public:
    using CTCPSocket::CTCPSocket;
    const std::string& PendingSend() const { return sendBuffer; }
    platform::SocketHandle Handle() const { return handle; }
};

// A connected pair: `socket` is our accepted side, `peer` the far end.
class ConnectedPair : public testing::Test {
protected:
    // The peer can connect before Accept is called because the listener already queues
    // connections. Fatal assertions stop the setup here, and the test body is then skipped, so no
    // test meets a null socket.
    void SetUp() override {
        ASSERT_TRUE(listener.Listen("127.0.0.1"));
        ASSERT_TRUE(peer.ConnectTo("127.0.0.1", listener.Port()));
        LoopbackPeer accepted = listener.Accept();
        ASSERT_TRUE(accepted.IsOpen());
        // The socket object takes the handle over.
        platform::SocketAddress address{};
        // Release gives up the handle, so the local peer object does not close it on leaving this
        // function. The address stays all zero, as these tests do not look at it.
        socket = std::make_unique<InspectedSocket>(accepted.Release(), address);
    }

    // Waits until the handle is readable, then gives a set holding it.
    SocketSet ReadableSet() {
        SocketSet set;
        WaitUntil([&] {
            set.Clear();
            set.Add(socket->Handle());
            return platform::WaitReadable(set, 0) > 0;
        });
        return set;
    }

    // Holds the handle without waiting, for calls that should find nothing to read or that only
    // write.
    SocketSet SetWithHandle() {
        SocketSet set;
        set.Add(socket->Handle());
        return set;
    }

    LoopbackListener listener;
    LoopbackPeer peer;
    std::unique_ptr<InspectedSocket> socket;
};

TEST_F(ConnectedPair, ReceiveTakesAtMost1024BytesPerCall) {
    ASSERT_TRUE(peer.SendAll(std::string(3000, 'x')));
    // Gives all 3000 bytes time to arrive; otherwise a call could find fewer than 1024 waiting and
    // the totals below would not hold.
    platform::SleepMilliseconds(100);
    // Running totals after each call: 1024, another 1024, then the remaining 952.
    const std::size_t expected[] = {1024, 2048, 3000};
    for (std::size_t total : expected) {
        SocketSet set = ReadableSet();
        socket->DoReceive(&set);
        EXPECT_EQ(socket->GetReceiveBuffer()->size(), total);
    }
    EXPECT_FALSE(socket->HasError());
}

TEST_F(ConnectedPair, ReceiveStampsTheTimeAndWouldBlockChangesNothing) {
    // The fixture made the socket before this clock existed, so only stamps set from here on are
    // predictable. Starting at 50000 ms and advancing 7 s, the receive below is stamped 57.
    FakeClock clock(50000);
    InspectedSocket* s = socket.get();
    clock.AdvanceSeconds(7);
    SocketSet set = SetWithHandle();
    s->DoReceive(&set);  // nothing waiting: would block
    EXPECT_FALSE(s->HasError());
    EXPECT_TRUE(s->IsConnected());
    EXPECT_TRUE(s->GetReceiveBuffer()->empty());

    ASSERT_TRUE(peer.SendAll("hello"));
    set = ReadableSet();
    s->DoReceive(&set);
    EXPECT_EQ(*s->GetReceiveBuffer(), "hello");
    EXPECT_EQ(s->GetLastReceiveTime(), 57u);
}

TEST_F(ConnectedPair, PartialSendKeepsTheUnsentRestInOrder) {
    // Far more than the kernel buffers take while the peer does not read.
    std::string payload(32 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // The first term repeats every 256 bytes and the second shifts the pattern by one every
        // 1024, so a lost or swapped block shows: byte 0 is 0, while byte 1024 is 7168 + 1, which
        // masks to 1.
        payload[i] = static_cast<char>((i * 7 + i / 1024) & 0xFF);
    }
    socket->QueueBytes(payload);
    SocketSet set = SetWithHandle();
    socket->DoSend(&set);
    const std::size_t left = socket->PendingSend().size();
    ASSERT_GT(left, 0u);
    ASSERT_LT(left, payload.size());
    // What is left must be exactly the tail of the payload: the sent part is removed from the
    // front and nothing is reordered.
    EXPECT_EQ(socket->PendingSend(), payload.substr(payload.size() - left));

    // Fails only when no byte moves for 5 s: a loaded machine (wine moves
    // some 1.5 MiB/s then) makes the whole take far longer.
    std::string received;
    ProgressWatch watch;
    // One thread plays both ends, so each round first drains the peer, which makes room in the
    // kernel buffers, and then sends more.
    while (received.size() < payload.size() && watch.Moving(received.size())) {
        received += peer.ReceiveAvailable(5);
        SocketSet writable = SetWithHandle();
        platform::WaitWritable(writable, 1000);
        socket->DoSend(&writable);
    }
    EXPECT_TRUE(socket->PendingSend().empty());
    // Compared inside EXPECT_TRUE so that a mismatch prints the byte count and not two strings of
    // 32 MiB.
    EXPECT_TRUE(received == payload) << "received " << received.size() << " bytes";
    EXPECT_FALSE(socket->HasError());
}

TEST_F(ConnectedPair, SendWaitsForTheWriteSetAndStampsTheTime) {
    FakeClock clock(10000);
    socket->QueueBytes(ByteArray{1, 2, 3});
    // The handle is not in this set, so the send must leave all three bytes queued.
    SocketSet empty;
    socket->DoSend(&empty);
    EXPECT_EQ(socket->PendingSend().size(), 3u);
    clock.AdvanceSeconds(3);
    SocketSet set = SetWithHandle();
    socket->DoSend(&set);
    EXPECT_TRUE(socket->PendingSend().empty());
    // 10 s at the start plus the 3 advanced before the bytes went out.
    EXPECT_EQ(socket->GetLastSendTime(), 13u);
    EXPECT_EQ(peer.ReceiveExactly(3), std::string("\x01\x02\x03", 3));
}

TEST_F(ConnectedPair, PeerCloseEndsTheConnectionWithoutErrorAndKeepsReceivedBytes) {
    ASSERT_TRUE(peer.SendAll("abc"));
    peer.Close();
    // The bytes and the close can take separate receives: one call takes "abc" and a later one
    // finds the end. The loop is bounded so that a missed close fails the checks below instead of
    // hanging.
    for (int i = 0; i < 3 && socket->IsConnected(); ++i) {
        SocketSet set = ReadableSet();
        socket->DoReceive(&set);
    }
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_FALSE(socket->HasError());
    EXPECT_EQ(socket->GetErrorName(), "NO ERROR");
    EXPECT_EQ(*socket->GetReceiveBuffer(), "abc");
}

TEST_F(ConnectedPair, SendToAResetPeerRecordsConnectionReset) {
    peer.Reset();
    // The reset has arrived once it makes the handle readable.
    ASSERT_EQ(ReadableSet().Size(), 1u);
    socket->QueueBytes(std::string("late"));
    SocketSet set = SetWithHandle();
    socket->DoSend(&set);
    EXPECT_TRUE(socket->HasError());
    // The number is the Windows Sockets one, which the name lookup expects.
    EXPECT_EQ(socket->GetErrorCode(), 10054);
    EXPECT_EQ(socket->GetErrorName(), "ECONNRESET");
    // A failed socket moves no more bytes.
    socket->DoSend(&set);
    // The bytes stay queued after the failure; neither send has removed them.
    EXPECT_EQ(socket->PendingSend(), "late");
}

TEST_F(ConnectedPair, DisconnectKeepsTheHandleButStopsTheTraffic) {
    socket->Disconnect();
    EXPECT_FALSE(socket->IsConnected());
    SocketSet read;
    SocketSet write;
    socket->SetFD(&read, &write, nullptr);
    // SetFD still adds the handle after a disconnect, so it is the socket's own state, not an
    // empty set, that stops DoSend and DoReceive below.
    EXPECT_TRUE(read.Contains(socket->Handle()));
    EXPECT_TRUE(write.Contains(socket->Handle()));

    socket->QueueBytes(std::string("kept"));
    socket->DoSend(&write);
    socket->DoReceive(&read);
    EXPECT_EQ(socket->PendingSend(), "kept");
    // The peer sees the connection end even though the handle on our side is still held.
    EXPECT_TRUE(peer.WaitClosed());
}

TEST(SocketSets, SetFDAddsEachHandleOnceAndSkipsAMissingHandle) {
    CTCPSocket socket;
    SocketSet read;
    SocketSet write;
    // An arbitrary start value, to show that SetFD leaves it unchanged.
    int highest = 42;
    socket.SetFD(&read, &write, &highest);
    socket.SetFD(&read, &write, &highest);
    EXPECT_EQ(read.Size(), 1u);
    EXPECT_EQ(write.Size(), 1u);
    EXPECT_EQ(highest, 42);

    // A plain CSocket has no handle yet, unlike the CTCPSocket above, so the set must not grow.
    CSocket none;
    none.SetFD(&read, &write, &highest);
    EXPECT_EQ(read.Size(), 1u);
}

TEST(SocketSets, HoldAtMostSixtyFourHandles) {
    SocketSet set;
    // The handles are bare numbers with no socket behind them, as the set only stores them. Add
    // returns true for 1 to 64 and false for 65 to 70, and a refused handle leaves the set as it
    // was.
    for (platform::SocketHandle h = 1; h <= 70; ++h) {
        EXPECT_EQ(set.Add(h), h <= 64);
    }
    EXPECT_EQ(set.Size(), 64u);
    EXPECT_TRUE(set.Contains(64));
    EXPECT_FALSE(set.Contains(65));
}

}  // namespace
