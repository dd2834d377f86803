// Connects over the simulated network, seen through the net layer's client
// and server as the relay uses them, and through the raw platform calls.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/CTCPClient.h"
#include "net/CTCPServer.h"
#include "platform-sim/ScriptedPolicy.h"
#include "platform/Handles.h"

namespace {

using platform::sim::ConnectOutcome;

// Makes connects over the simulated network and checks what each end sees of them: whether the
// client's connect completes, fails or stays pending, and whether the listener has a connection to
// accept. A test sets the policy's connect fields before it connects, because the answer is
// decided in that call; later changes leave a pending connect alone. It then polls, and hands the
// sets that come back to the net layer's accept, send and receive calls. Other tests cover ports,
// addresses, the backlog and the lifetime of handles.
struct Sets {
    SocketSet read;
    SocketSet write;
};

// One poll as the proxy host makes it: every socket in both sets, then the
// ready ones kept.
Sets Poll(const std::vector<CTCPSocket*>& sockets) {
    Sets sets;
    for (CTCPSocket* socket : sockets) {
        socket->SetFD(&sets.read, &sets.write, nullptr);
    }
    // Both waits have a zero timeout, so a socket that is not ready now drops out of its set; a
    // test that needs steps to pass must step the network itself before polling.
    platform::WaitReadable(sets.read, 0);
    platform::WaitWritable(sets.write, 0);
    return sets;
}

// A raw socket connecting to 127.0.0.1:port; its handle.
platform::SocketHandle StartConnect(uint16_t port, const char* address = "127.0.0.1") {
    const platform::SocketHandle handle = platform::OpenSocket(platform::kSocketTypeStream);
    platform::SocketAddress target{};
    target.family = platform::kAddressFamilyInet;
    target.address = platform::ParseIPv4(address);
    target.port = platform::HostToNetwork16(port);
    // Even a connect that will be accepted without delay reports "in progress" here, and its
    // outcome shows later. A policy that refuses in the call itself would fail these two checks,
    // so the test of that outcome opens its socket by hand.
    EXPECT_EQ(platform::Connect(handle, target), -1);
    EXPECT_EQ(platform::LastSocketError(), platform::kErrorInProgress);
    return handle;
}

// The caller picks the backlog, so a test can fill it, and must close the handle. The checks do
// not stop the function: a handle comes back even if bind or listen failed.
platform::SocketHandle RawListener(uint16_t port, int backlog) {
    const platform::SocketHandle listener = platform::OpenSocket(platform::kSocketTypeStream);
    platform::SocketAddress address{};
    address.family = platform::kAddressFamilyInet;
    address.address = platform::ParseIPv4("127.0.0.1");
    address.port = platform::HostToNetwork16(port);
    EXPECT_EQ(platform::Bind(listener, address), 0);
    EXPECT_EQ(platform::Listen(listener, backlog), 0);
    return listener;
}

// In host byte order. On a connecting socket this is the ephemeral port it was given; on an
// accepted one it is the listener's port.
uint16_t LocalPort(platform::SocketHandle handle) {
    platform::SocketAddress local{};
    EXPECT_TRUE(platform::LocalAddress(handle, &local));
    return platform::NetworkToHost16(local.port);
}

TEST_F(SimNetworkTest, ClientAndServerOfTheNetLayerConnectAndCarryBytesBothWays) {
    CTCPServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 6119));
    CTCPClient client;
    client.Connect("", "127.0.0.1", 6119);
    ASSERT_TRUE(client.IsConnecting());
    client.QueueBytes(std::string("hello"));
    ASSERT_TRUE(client.CheckConnect());
    // Completion is reported once: after the first true no connect is pending, so a second call
    // returns false.
    EXPECT_FALSE(client.CheckConnect());
    // The port comes high byte first: 6119 is 0x17E7, as 0x17 * 256 + 0xE7 = 5888 + 231.
    EXPECT_EQ(client.GetPortBytes(), (ByteArray{0x17, 0xE7}));
    EXPECT_EQ(client.GetAddressBytes(), (ByteArray{127, 0, 0, 1}));

    Sets sets = Poll({&server, &client});
    std::unique_ptr<CTCPSocket> accepted(server.Accept(&sets.read));
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(server.Accept(&sets.read), nullptr);  // one waited, one taken
    EXPECT_EQ(accepted->GetAddressString(), "127.0.0.1");
    client.DoSend(&sets.write);

    sets = Poll({accepted.get(), &client});
    accepted->DoReceive(&sets.read);
    EXPECT_EQ(*accepted->GetReceiveBuffer(), "hello");
    // The length is given because the text starts with a zero byte; without it the string would
    // end there and be empty. Two bytes and the five letters make 7.
    accepted->QueueBytes(std::string("\x00\xFFreply", 7));
    accepted->DoSend(&sets.write);
    sets = Poll({accepted.get(), &client});
    client.DoReceive(&sets.read);
    EXPECT_EQ(*client.GetReceiveBuffer(), std::string("\x00\xFFreply", 7));
    EXPECT_FALSE(client.HasError());
    EXPECT_FALSE(accepted->HasError());
}

TEST_F(SimNetworkTest, TheAcceptedSideNamesTheClientsEphemeralEnd) {
    const platform::SocketHandle listener = RawListener(40000, 8);
    const platform::SocketHandle client = StartConnect(40000);
    platform::SocketAddress peer{};
    const platform::SocketHandle accepted = platform::Accept(listener, &peer);
    ASSERT_NE(accepted, platform::kInvalidSocket);
    // The port the listener is told for its peer must be the one the client's own socket reports,
    // since both name the same end.
    EXPECT_EQ(platform::NetworkToHost16(peer.port), LocalPort(client));
    EXPECT_EQ(LocalPort(accepted), 40000);
    EXPECT_EQ(platform::Accept(listener, &peer), platform::kInvalidSocket);
    EXPECT_EQ(platform::LastSocketError(), platform::kErrorWouldBlock);
    platform::CloseSocket(accepted);
    platform::CloseSocket(client);
    platform::CloseSocket(listener);
}

// What a connect's answer looks like from the client, for each outcome the
// policy can give and for a port where nothing listens.
TEST_F(SimNetworkTest, EachConnectOutcomeShowsAsTheRealOneDoes) {
    struct Case {
        const char* name;
        bool listening;
        ConnectOutcome outcome;
        bool completes;       // CheckConnect returns true
        const char* receive;  // what the first receive gives
        bool listenerSeesIt;
    };
    const Case cases[] = {
        {"accepted", true, ConnectOutcome::kAccept, true, "<would-block>", true},
        {"refused by policy", true, ConnectOutcome::kRefuse, false, "<error 10061>", false},
        {"nothing listening", false, ConnectOutcome::kAccept, false, "<error 10061>", false},
        {"never completes", true, ConnectOutcome::kNeverComplete, false, "<would-block>", false},
        {"completes then reset", true, ConnectOutcome::kAcceptThenReset, true, "<error 10054>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts on an empty network, so port 40000 is free again. The installed policy
        // outlives the reset, which is why setting its outcome afterwards is enough.
        platform::sim::ResetNetwork(11);
        policy.connect.outcome = c.outcome;
        CTCPServer server;
        if (c.listening) {
            ASSERT_TRUE(server.Listen("127.0.0.1", 40000));
        }
        CTCPClient client;
        client.Connect("", "127.0.0.1", 40000);
        EXPECT_TRUE(client.IsConnecting());
        EXPECT_FALSE(client.HasError());
        bool completed = false;
        // The bound ends the loop for the rows in which the connect never completes. A connect
        // that is answered at once completes on the first pass, before any step.
        for (int step = 0; step < 20 && !completed; ++step) {
            completed = client.CheckConnect();
            platform::sim::Step();
        }
        EXPECT_EQ(completed, c.completes);
        // A refusal that comes as an answer does not end the connecting state: CheckConnect keeps
        // returning false, and the error appears only in the receive below.
        EXPECT_EQ(client.IsConnecting(), !c.completes);

        SocketSet readSet;
        // One set serves for both reading and writing, as only the handle in its first place is
        // wanted.
        client.SetFD(&readSet, &readSet, nullptr);
        // The raw view of the same handle: the client's set holds it.
        EXPECT_EQ(ReceiveOnce(readSet.At(0)), c.receive);
        Sets sets = Poll({&server});
        std::unique_ptr<CTCPSocket> accepted(server.Accept(&sets.read));
        // In the last row the two ends disagree: the client saw its connect complete, yet the
        // listener has nothing to accept.
        EXPECT_EQ(accepted != nullptr, c.listenerSeesIt);
    }
}

// Some systems refuse a connect to a closed loopback port in the call
// itself: the client fails at once, and no listener ever hears of it.
TEST_F(SimNetworkTest, AConnectRefusedAtOnceFailsInTheCall) {
    policy.connect.outcome = ConnectOutcome::kRefuseAtOnce;
    CTCPServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 40000));
    const platform::SocketHandle raw = platform::OpenSocket(platform::kSocketTypeStream);
    platform::SocketAddress target{};
    target.family = platform::kAddressFamilyInet;
    target.address = platform::ParseIPv4("127.0.0.1");
    target.port = platform::HostToNetwork16(40000);
    EXPECT_EQ(platform::Connect(raw, target), -1);
    // The error comes from the call itself, not from a later receive as with a refusal that
    // arrives as an answer.
    EXPECT_EQ(platform::LastSocketError(), 10061);
    platform::CloseSocket(raw);
    CTCPClient client;
    client.Connect("", "127.0.0.1", 40000);
    EXPECT_TRUE(client.HasError());
    // Unlike a refusal that is answered later, this one leaves the client with an error and no
    // longer connecting.
    EXPECT_FALSE(client.IsConnecting());
    // Gives anything still on its way a chance to reach the listener before checking that nothing
    // did.
    platform::sim::Step();
    Sets sets = Poll({&server});
    std::unique_ptr<CTCPSocket> accepted(server.Accept(&sets.read));
    EXPECT_EQ(accepted, nullptr);
}

TEST_F(SimNetworkTest, ACompletedThenResetConnectEndsTheNetLayerClientWithConnectionReset) {
    policy.connect.outcome = ConnectOutcome::kAcceptThenReset;
    CTCPServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 40000));
    CTCPClient client;
    client.Connect("", "127.0.0.1", 40000);
    // The connect counts as completed although the reset is already decided; the client learns of
    // it only by receiving.
    ASSERT_TRUE(client.CheckConnect());
    Sets sets = Poll({&client});
    // A reset makes the socket readable. Without that the poll would drop it, and the receive
    // below would have no ready socket to read the error from.
    ASSERT_TRUE(sets.read.Size() == 1);
    client.DoReceive(&sets.read);
    EXPECT_TRUE(client.HasError());
    EXPECT_EQ(client.GetErrorName(), "ECONNRESET");
}

TEST_F(SimNetworkTest, AConnectAnsweredAfterSomeStepsCompletesAndIsAcceptedOnlyThen) {
    policy.connect.steps = 3;
    CTCPServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 40000));
    CTCPClient client;
    client.Connect("", "127.0.0.1", 40000);
    // With an answer due after 3 steps, the checks after 0, 1 and 2 steps find both ends still
    // waiting; the third step, at the end of the last pass, lets it through.
    for (int step = 0; step < 3; ++step) {
        EXPECT_FALSE(client.CheckConnect()) << step;
        Sets sets = Poll({&server});
        EXPECT_EQ(server.Accept(&sets.read), nullptr) << step;
        platform::sim::Step();
    }
    EXPECT_TRUE(client.CheckConnect());
    Sets sets = Poll({&server});
    std::unique_ptr<CTCPSocket> accepted(server.Accept(&sets.read));
    EXPECT_NE(accepted, nullptr);
}

// Its opening segment was lost on the line: the system resends it one
// second after the connect, then after growing delays.
TEST_F(SimNetworkTest, AConnectHeldByALineThatIsDownCompletesAtItsResendOnceTheLineIsBack) {
    policy.connect.steps = platform::sim::kUntilReleased;
    CTCPServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 40000));
    CTCPClient client;
    client.Connect("", "127.0.0.1", 40000);
    // The pending connect keeps the hold it was given in the call above, so putting the field back
    // to zero does not free it.
    policy.connect.steps = 0;
    for (int step = 0; step < 50; ++step) {
        EXPECT_FALSE(client.CheckConnect()) << step;
        Sets sets = Poll({&server});
        EXPECT_EQ(server.Accept(&sets.read), nullptr) << step;
        platform::sim::Step();
    }
    // Releasing the line completes nothing by itself, because the lost segment has to be sent
    // again. That resend falls at 1000, so the connect is still pending at 500 and 999 and
    // completes at 1000 without a step.
    platform::sim::SetTimeMs(500);
    platform::sim::ReleaseHeld();
    EXPECT_FALSE(client.CheckConnect()) << "completed before its resend";
    platform::sim::SetTimeMs(999);
    EXPECT_FALSE(client.CheckConnect()) << "completed before its resend";
    platform::sim::SetTimeMs(1000);
    EXPECT_TRUE(client.CheckConnect());
    Sets sets = Poll({&server});
    std::unique_ptr<CTCPSocket> accepted(server.Accept(&sets.read));
    EXPECT_NE(accepted, nullptr);
}

TEST_F(SimNetworkTest, EphemeralPortsFollowTheSeedAndNeverRepeatWhileInUse) {
    // The reset puts the network at the start of the seed's sequence, so each call draws its ports
    // afresh and two calls with one seed can be compared.
    auto portsFor = [](uint64_t seed) {
        platform::sim::ResetNetwork(seed);
        CTCPServer server;
        EXPECT_TRUE(server.Listen("127.0.0.1", 40000));
        std::vector<platform::SocketHandle> clients;
        std::vector<uint16_t> ports;
        for (int i = 0; i < 3; ++i) {
            // All three clients stay open until the ports are collected, so each port is drawn
            // while the earlier ones are in use.
            clients.push_back(StartConnect(40000));
            ports.push_back(LocalPort(clients.back()));
        }
        for (platform::SocketHandle handle : clients) {
            platform::CloseSocket(handle);
        }
        return ports;
    };
    const std::vector<uint16_t> first = portsFor(1234);
    EXPECT_EQ(portsFor(1234), first);
    EXPECT_NE(portsFor(1235), first);
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[1], first[2]);
    for (uint16_t port : first) {
        EXPECT_GE(port, 32768);
        EXPECT_LE(port, 60999);
    }
}

TEST_F(SimNetworkTest, BindTakesOnlyLocalAddressesAndFreePorts) {
    CTCPServer first;
    ASSERT_TRUE(first.Listen("127.0.0.2", 40000));
    CTCPServer samePort;
    EXPECT_FALSE(samePort.Listen("127.0.0.2", 40000));
    EXPECT_EQ(samePort.GetErrorName(), "EADDRINUSE");
    CTCPServer anyAddress;
    EXPECT_FALSE(anyAddress.Listen("", 40000));
    EXPECT_EQ(anyAddress.GetErrorName(), "EADDRINUSE");
    CTCPServer otherAddress;
    // The same port on another loopback address does not clash, since a listener takes the pair of
    // address and port.
    EXPECT_TRUE(otherAddress.Listen("127.0.0.3", 40000));
    CTCPServer foreign;
    EXPECT_FALSE(foreign.Listen("192.0.2.1", 40000));
    EXPECT_EQ(foreign.GetErrorName(), "EADDRNOTAVAIL");
    CTCPClient client;
    // The first argument is the client's own address to bind. It is not a local one, so the
    // connect fails there, although a listener waits at the target.
    client.Connect("192.0.2.1", "127.0.0.2", 40000);
    EXPECT_TRUE(client.HasError());
    EXPECT_EQ(client.GetErrorName(), "EADDRNOTAVAIL");

    // A listener on 127.0.0.2 answers there only.
    const platform::SocketHandle elsewhere = StartConnect(40000, "127.0.0.4");
    EXPECT_EQ(ReceiveOnce(elsewhere), "<error 10061>");
    platform::CloseSocket(elsewhere);
    // Its port is free again once it is closed.
    first.Reset();
    // The first server object still exists at this point; its Reset alone gave the address and
    // port back.
    CTCPServer again;
    EXPECT_TRUE(again.Listen("127.0.0.2", 40000));
}

TEST_F(SimNetworkTest, AFullBacklogLeavesFurtherConnectsPending) {
    const platform::SocketHandle listener = RawListener(40000, 2);
    std::vector<platform::SocketHandle> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(StartConnect(40000));
    }
    // A connecting socket turns writable when its connect completes. With a backlog of 2 and
    // nobody accepting, the first two fill it and the third stays pending rather than being
    // refused.
    EXPECT_TRUE(Writable(clients[0]));
    EXPECT_TRUE(Writable(clients[1]));
    EXPECT_FALSE(Writable(clients[2]));
    for (platform::SocketHandle handle : clients) {
        platform::CloseSocket(handle);
    }
    platform::CloseSocket(listener);
}

TEST_F(SimNetworkTest, ClosingAListenerResetsTheConnectionsItHadNotAccepted) {
    auto server = std::make_unique<CTCPServer>();
    ASSERT_TRUE(server->Listen("127.0.0.1", 40000));
    CTCPClient client;
    client.Connect("", "127.0.0.1", 40000);
    ASSERT_TRUE(client.CheckConnect());
    // The client's connect completed while its connection was still waiting in the backlog.
    // Destroying the server closes the listener, and the client finds the reset at its next
    // receive.
    server.reset();
    Sets sets = Poll({&client});
    client.DoReceive(&sets.read);
    EXPECT_EQ(client.GetErrorName(), "ECONNRESET");
}

TEST_F(SimNetworkTest, SimulatedSocketsCountAsOpenHandlesUntilClosed) {
    const std::size_t before = platform::OpenHandleCount();
    {
        CTCPServer server;
        ASSERT_TRUE(server.Listen("127.0.0.1", 40000));
        CTCPClient client;
        // The accepted side exists as soon as the connect is answered, before any Accept call,
        // which is why two objects account for three handles.
        client.Connect("", "127.0.0.1", 40000);
        // Listener, client, and the accepted side waiting in the backlog.
        EXPECT_EQ(platform::OpenHandleCount(), before + 3);
    }
    // The waiting side was never handed to anyone, so closing the listener has to close it too, or
    // the count would stay one too high.
    EXPECT_EQ(platform::OpenHandleCount(), before);
    EXPECT_EQ(platform::sim::OpenSocketCount(), 0u);
}

TEST_F(SimNetworkTest, AStaleHandleFailsAsNotASocketEvenAfterAReset) {
    const platform::SocketHandle handle = platform::OpenSocket(platform::kSocketTypeStream);
    // The reset comes while the handle is still open, so the test keeps a number whose socket is
    // gone.
    platform::sim::ResetNetwork(7);
    const platform::SocketHandle fresh = platform::OpenSocket(platform::kSocketTypeStream);
    // If numbers were given out again after a reset, the old handle would name the new socket, and
    // the receive below would read from it instead of failing.
    EXPECT_NE(fresh, handle);
    EXPECT_EQ(ReceiveOnce(handle), "<error 10038>");
    platform::CloseSocket(fresh);
}

}  // namespace
