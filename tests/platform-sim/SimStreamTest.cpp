// Bytes on a simulated connection: short sends, chunked reads, held bytes,
// the ends of a stream (orderly, abortive, with unread bytes, after a
// shutdown) and bytes of an old link that arrive after it was closed.
#include <gtest/gtest.h>

#include <memory>

#include "net/CTCPClient.h"
#include "net/CTCPServer.h"
#include "platform-sim/ScriptedPolicy.h"

namespace {

// A connected pair of raw handles: `a` connected to `b`, accepted.
class SimPairTest : public SimNetworkTest {
protected:
    void SetUp() override {
        SimNetworkTest::SetUp();
        listener = platform::OpenSocket(platform::kSocketTypeStream);
        platform::SocketAddress address{};
        address.family = platform::kAddressFamilyInet;
        address.address = platform::ParseIPv4("127.0.0.1");
        address.port = platform::HostToNetwork16(40000);
        ASSERT_EQ(platform::Bind(listener, address), 0);
        ASSERT_EQ(platform::Listen(listener, 8), 0);
        a = platform::OpenSocket(platform::kSocketTypeStream);
        platform::Connect(a, address);
        platform::SocketAddress peer{};
        b = platform::Accept(listener, &peer);
        ASSERT_NE(b, platform::kInvalidSocket);
    }
    void TearDown() override {
        for (platform::SocketHandle handle : {a, b, listener}) {
            platform::CloseSocket(handle);
        }
        SimNetworkTest::TearDown();
    }

    static int SendText(platform::SocketHandle handle, const std::string& text) {
        return platform::Send(handle, text.data(), static_cast<int>(text.size()));
    }

    platform::SocketHandle listener = platform::kInvalidSocket;
    platform::SocketHandle a = platform::kInvalidSocket;
    platform::SocketHandle b = platform::kInvalidSocket;
};

TEST_F(SimPairTest, AShortSendTakesWhatThePolicyAllowsAndTheRestFollowsInOrder) {
    policy.sendLimit = 100;
    // The accepted side as the relay holds it.
    CTCPSocket socket(b, platform::SocketAddress{});
    b = platform::kInvalidSocket;
    std::string data;
    for (int i = 0; i < 250; ++i) {
        data += static_cast<char>(i);
    }
    socket.QueueBytes(data);
    SocketSet readSet;
    SocketSet writeSet;
    socket.SetFD(&readSet, &writeSet, nullptr);
    socket.DoSend(&writeSet);
    EXPECT_EQ(ReceiveOnce(a), data.substr(0, 100));
    socket.DoSend(&writeSet);
    socket.DoSend(&writeSet);
    EXPECT_EQ(ReceiveOnce(a), data.substr(100));
    socket.DoSend(&writeSet);  // nothing left: nothing sent
    EXPECT_EQ(ReceiveOnce(a), "<would-block>");
    EXPECT_FALSE(socket.HasError());
}

TEST_F(SimPairTest, ASendThePolicyTakesNothingOfIsWouldBlock) {
    struct ZeroSend : ScriptedPolicy {
        std::size_t SendSize(const platform::sim::Link&, std::size_t) override { return 0; }
    } zero;
    platform::sim::SetPolicy(&zero);
    EXPECT_EQ(SendText(a, "x"), -1);
    EXPECT_EQ(platform::LastSocketError(), platform::kErrorWouldBlock);
    platform::sim::SetPolicy(&policy);
    EXPECT_EQ(SendText(a, "x"), 1);
}

TEST_F(SimPairTest, AReaderThatDoesNotReadFillsTheWindowAndStopsTheSender) {
    const std::string block(300 * 1024, 'w');
    std::size_t sent = 0;
    int shortSends = 0;
    for (int i = 0; i < 8; ++i) {
        const int taken = SendText(a, block);
        if (taken < 0) {
            EXPECT_EQ(platform::LastSocketError(), platform::kErrorWouldBlock);
            break;
        }
        sent += static_cast<std::size_t>(taken);
        shortSends += taken < static_cast<int>(block.size()) ? 1 : 0;
    }
    EXPECT_EQ(shortSends, 1);
    EXPECT_FALSE(Writable(a));
    EXPECT_GT(sent, block.size());
    EXPECT_LT(sent, 8 * block.size());
    // Reading makes room again.
    EXPECT_EQ(ReceiveOnce(b, 1000).size(), 1000u);
    EXPECT_TRUE(Writable(a));
    EXPECT_EQ(SendText(a, block), 1000);
}

TEST_F(SimPairTest, ReadsComeInThePolicysChunksAcrossSendBoundaries) {
    policy.readLimit = 7;
    ASSERT_EQ(SendText(a, "0123456789"), 10);
    ASSERT_EQ(SendText(a, "abcdefghij"), 10);
    EXPECT_EQ(ReceiveOnce(b), "0123456");
    EXPECT_EQ(ReceiveOnce(b), "789abcd");
    EXPECT_EQ(ReceiveOnce(b), "efghij");
    EXPECT_EQ(ReceiveOnce(b), "<would-block>");
    // Never more than the reader asked for.
    policy.readLimit = 0;
    ASSERT_EQ(SendText(a, "0123456789"), 10);
    EXPECT_EQ(ReceiveOnce(b, 4), "0123");
    EXPECT_EQ(ReceiveOnce(b), "456789");
}

TEST_F(SimPairTest, MoreThanOneReadOfTheNetLayerWaitsAfterOneLargeSend) {
    CTCPSocket socket(b, platform::SocketAddress{});
    b = platform::kInvalidSocket;
    ASSERT_EQ(SendText(a, std::string(3000, 'x')), 3000);
    const std::size_t totals[] = {1024, 2048, 3000, 3000};
    for (std::size_t total : totals) {
        SocketSet readSet;
        SocketSet writeSet;
        socket.SetFD(&readSet, &writeSet, nullptr);
        platform::WaitReadable(readSet, 0);
        socket.DoReceive(&readSet);
        EXPECT_EQ(socket.GetReceiveBuffer()->size(), total);
    }
}

TEST_F(SimPairTest, HeldBytesShowAfterTheirStepsAndLaterBytesNeverOvertakeThem) {
    policy.holdSteps = 3;
    ASSERT_EQ(SendText(a, "first"), 5);
    policy.holdSteps = 0;
    ASSERT_EQ(SendText(a, "second"), 6);
    for (int step = 0; step < 3; ++step) {
        EXPECT_EQ(ReceiveOnce(b), "<would-block>") << step;
        EXPECT_FALSE(ReadableWithin(b, 0)) << step;
        platform::sim::Step();
    }
    EXPECT_TRUE(ReadableWithin(b, 0));
    EXPECT_EQ(ReceiveOnce(b), "firstsecond");
}

TEST_F(SimPairTest, EachEndOfAStreamReadsAsOnTheRealNetwork) {
    struct Case {
        const char* name;
        bool abortive;
        bool unreadOnCloser;  // the closing side leaves received bytes unread
        const char* afterData;
        const char* errorName;  // what the net layer's socket reports
    };
    const Case cases[] = {
        {"orderly", false, false, "<end>", "NO ERROR"},
        {"abortive", true, false, "<error 10054>", "ECONNRESET"},
        {"orderly with unread bytes", false, true, "<error 10054>", "ECONNRESET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.unreadOnCloser) {
            ASSERT_EQ(SendText(b, "unread"), 6);
        }
        ASSERT_EQ(SendText(a, "data"), 4);
        if (c.abortive) {
            platform::SetAbortiveClose(a);
        }
        platform::CloseSocket(a);
        a = platform::kInvalidSocket;

        // The bytes that had arrived are read first, then the end.
        CTCPSocket socket(b, platform::SocketAddress{});
        b = platform::kInvalidSocket;
        for (int poll = 0; poll < 2; ++poll) {
            SocketSet readSet;
            SocketSet writeSet;
            socket.SetFD(&readSet, &writeSet, nullptr);
            ASSERT_EQ(platform::WaitReadable(readSet, 0), 1);
            socket.DoReceive(&readSet);
        }
        EXPECT_EQ(*socket.GetReceiveBuffer(), "data");
        EXPECT_FALSE(socket.IsConnected() && !socket.HasError());
        EXPECT_EQ(socket.GetErrorName(), c.errorName);
    }
}

TEST_F(SimPairTest, TheRawReadsAfterEachEndOfAStream) {
    ASSERT_EQ(SendText(a, "data"), 4);
    platform::CloseSocket(a);
    a = platform::kInvalidSocket;
    EXPECT_EQ(ReceiveOnce(b), "data");
    EXPECT_EQ(ReceiveOnce(b), "<end>");
    EXPECT_EQ(ReceiveOnce(b), "<end>");
    // The first send to a closed peer goes out; the peer's reset answers it.
    EXPECT_EQ(SendText(b, "late"), 4);
    EXPECT_EQ(SendText(b, "more"), -1);
    EXPECT_EQ(platform::LastSocketError(), 10054);
}

TEST_F(SimPairTest, BytesStillOnTheirWayToAClosedSocketDrawAResetAfterTheEnd) {
    policy.holdSteps = 2;
    ASSERT_EQ(SendText(a, "held"), 4);
    policy.holdSteps = 0;
    ASSERT_EQ(SendText(b, "answer"), 6);
    // Nothing had arrived: the close is orderly and the answer goes first.
    platform::CloseSocket(b);
    b = platform::kInvalidSocket;
    EXPECT_EQ(ReceiveOnce(a), "answer");
    EXPECT_EQ(ReceiveOnce(a), "<end>");
    EXPECT_EQ(SendText(a, "x"), 1);
    platform::sim::Step();
    platform::sim::Step();
    // The held bytes reached a closed socket; its reset has come back.
    EXPECT_EQ(SendText(a, "y"), -1);
    EXPECT_EQ(platform::LastSocketError(), 10054);
    EXPECT_EQ(ReceiveOnce(a), "<end>");
}

TEST_F(SimPairTest, AResetReadsOnceAsAnErrorAndThenAsTheEnd) {
    platform::SetAbortiveClose(a);
    platform::CloseSocket(a);
    a = platform::kInvalidSocket;
    EXPECT_EQ(ReceiveOnce(b), "<error 10054>");
    EXPECT_EQ(ReceiveOnce(b), "<end>");
    EXPECT_EQ(SendText(b, "x"), -1);
    EXPECT_EQ(platform::LastSocketError(), 10054);
}

TEST_F(SimPairTest, ShuttingDownEndsThePeersStreamAndOurOwnSending) {
    CTCPSocket socket(a, platform::SocketAddress{});
    a = platform::kInvalidSocket;
    socket.QueueBytes(std::string("before"));
    SocketSet readSet;
    SocketSet writeSet;
    socket.SetFD(&readSet, &writeSet, nullptr);
    socket.DoSend(&writeSet);
    socket.Disconnect();
    EXPECT_EQ(ReceiveOnce(b), "before");
    EXPECT_EQ(ReceiveOnce(b), "<end>");
    // The peer may still send; our side reads the end.
    EXPECT_EQ(SendText(b, "x"), 1);
    SocketSet probe;
    probe.Add(readSet.At(0));
    EXPECT_EQ(ReceiveOnce(probe.At(0)), "<end>");
    EXPECT_EQ(platform::Send(probe.At(0), "y", 1), -1);
}

// Bytes of an old link: sent, still held by the network, when their sender
// closed the connection (as the relay resets its client on a break).
TEST_F(SimPairTest, BytesHeldWhenTheirSenderClosesArriveAsThePolicySays) {
    struct Case {
        const char* name;
        bool abortive;
        bool useLate;
        platform::sim::LateBytes late;
        int readableAt;  // the step at which the old peer first reads
        const char* first;
        const char* then;
        int sendAtOnce;  // the old peer's send right after the close: a reset
                         // behind held bytes has not arrived yet
    };
    const Case cases[] = {
        {"orderly keeps them", false, false, {}, 5, "old", "<end>", 1},
        {"orderly, held longer", false, true, {true, 10}, 15, "old", "<end>", 1},
        {"orderly, lost", false, true, {false, 0}, 0, "<end>", "<end>", 1},
        {"abortive loses them", true, false, {}, 0, "<error 10054>", "<end>", -1},
        {"abortive, still delivered", true, true, {true, 0}, 5, "old", "<error 10054>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        policy = ScriptedPolicy();
        SetUp();
        policy.useLate = c.useLate;
        policy.late = c.late;
        policy.holdSteps = 5;
        ASSERT_EQ(SendText(a, "old"), 3);
        if (c.abortive) {
            platform::SetAbortiveClose(a);
        }
        platform::CloseSocket(a);
        a = platform::kInvalidSocket;
        EXPECT_EQ(policy.lateBytes, 3u);
        EXPECT_EQ(SendText(b, "x"), c.sendAtOnce);
        for (int step = 0; step < c.readableAt; ++step) {
            EXPECT_EQ(ReceiveOnce(b), "<would-block>") << step;
            platform::sim::Step();
        }
        EXPECT_EQ(ReceiveOnce(b), c.first);
        EXPECT_EQ(ReceiveOnce(b), c.then);
    }
}

// A line that is down holds bytes for as long as it is down, whatever the
// steps; when it is back they arrive in order, before what was sent after.
// Bytes whose sender closed in order meanwhile arrive too, and are told to
// the policy as late; an abortive close discards them.
TEST_F(SimPairTest, BytesHeldByALineThatIsDownArriveWhenItIsBack) {
    struct Case {
        const char* name;
        bool close;
        bool abortive;
        const char* whileDown;  // the first read while the line is down
        const char* first;      // the reads once it is back
        const char* then;
        std::size_t lateRead;
    };
    const Case cases[] = {
        {"open", false, false, "<would-block>", "heldafter", "<would-block>", 0},
        {"closed in order", true, false, "<would-block>", "held", "<end>", 4},
        {"aborted", true, true, "<error 10054>", "<end>", "<end>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        policy = ScriptedPolicy();
        SetUp();
        policy.holdSteps = platform::sim::kUntilReleased;
        ASSERT_EQ(SendText(a, "held"), 4);
        policy.holdSteps = 0;
        if (c.close) {
            if (c.abortive) {
                platform::SetAbortiveClose(a);
            }
            platform::CloseSocket(a);
            a = platform::kInvalidSocket;
        } else {
            ASSERT_EQ(SendText(a, "after"), 5);
        }
        for (int step = 0; step < 100; ++step) {
            platform::sim::Step();
        }
        EXPECT_EQ(ReceiveOnce(b), c.whileDown);
        platform::sim::ReleaseHeld();
        EXPECT_EQ(ReceiveOnce(b), c.first);
        EXPECT_EQ(ReceiveOnce(b), c.then);
        EXPECT_EQ(policy.lateRead, c.lateRead);
    }
}

TEST_F(SimNetworkTest, AResetClientsOldLinkStillDeliversItsHeldBytesToTheOldPeer) {
    CTCPServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 40000));
    CTCPClient client;
    client.Connect("", "127.0.0.1", 40000);
    ASSERT_TRUE(client.CheckConnect());
    SocketSet readSet;
    SocketSet writeSet;
    server.SetFD(&readSet, &writeSet, nullptr);
    platform::WaitReadable(readSet, 0);
    std::unique_ptr<CTCPSocket> oldPeer(server.Accept(&readSet));
    ASSERT_NE(oldPeer, nullptr);

    policy.holdSteps = 4;
    client.QueueBytes(std::string("old link"));
    readSet.Clear();
    writeSet.Clear();
    client.SetFD(&readSet, &writeSet, nullptr);
    platform::WaitWritable(writeSet, 0);
    client.DoSend(&writeSet);
    client.Reset();
    policy.holdSteps = 0;
    client.Connect("", "127.0.0.1", 40000);
    ASSERT_TRUE(client.CheckConnect());

    // The new link is up before the old one has delivered its last bytes.
    readSet.Clear();
    writeSet.Clear();
    oldPeer->SetFD(&readSet, &writeSet, nullptr);
    EXPECT_EQ(platform::WaitReadable(readSet, 0), 0);
    for (int step = 0; step < 4; ++step) {
        platform::sim::Step();
    }
    for (int poll = 0; poll < 2; ++poll) {
        readSet.Clear();
        oldPeer->SetFD(&readSet, &writeSet, nullptr);
        platform::WaitReadable(readSet, 0);
        oldPeer->DoReceive(&readSet);
    }
    EXPECT_EQ(*oldPeer->GetReceiveBuffer(), "old link");
    EXPECT_FALSE(oldPeer->IsConnected());
    EXPECT_FALSE(oldPeer->HasError());
}

}  // namespace
