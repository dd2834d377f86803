// A connect that completes and is then ended by the peer before the owner
// polls it: both back ends report it connected, and the end shows on the
// next receive, as Windows Sockets does.
#include <gtest/gtest.h>

#include "net/CTCPClient.h"
#include "net/InspectedClient.h"
#include "platform/Clock.h"
#include "support/LoopbackPeer.h"
#include "support/ResetProbe.h"

namespace {

// Waits, for at most timeoutMs, until the handle is readable: the peer's
// FIN or reset has arrived.
bool BecomesReadable(platform::SocketHandle handle, SocketSet* readSet, uint32_t timeoutMs) {
    const uint32_t start = platform::MonotonicMilliseconds();
    while (platform::MonotonicMilliseconds() - start < timeoutMs) {
        *readSet = SocketSet();
        readSet->Add(handle);
        if (platform::WaitReadable(*readSet, 50000) > 0) {
            return true;
        }
    }
    return false;
}

TEST(TCPClient, ConnectEndedByThePeerBeforeThePollIsConnectedAndTheEndShowsOnReceive) {
    struct Case {
        const char* name;
        bool reset;
        // The error the receive reports, or nullptr for a clean close.
        const char* errorName;
    };
    // Wine's emulation of Windows Sockets takes the error of a reset that
    // came before the connect was polled and reads it as a clean close; the
    // link ends all the same.
    const char* const resetError = ResetReadsAsAnError() ? "ECONNRESET" : nullptr;
    const Case cases[] = {
        {"reset", true, resetError},
        {"close", false, nullptr},
    };
    for (const Case& c : cases) {
        LoopbackListener listener;
        ASSERT_TRUE(listener.Listen("127.0.0.1"));
        InspectedClient client;
        client.Connect("", "127.0.0.1", listener.Port());
        ASSERT_TRUE(client.IsConnecting()) << c.name;
        LoopbackPeer server = listener.Accept();
        ASSERT_TRUE(server.IsOpen()) << c.name;
        if (c.reset) {
            server.Reset();
        } else {
            server.Close();
        }
        SocketSet readSet;
        ASSERT_TRUE(BecomesReadable(client.Handle(), &readSet, 5000)) << c.name;

        ASSERT_TRUE(CompletesWithin(client, 5000)) << c.name;
        EXPECT_TRUE(client.IsConnected()) << c.name;
        EXPECT_FALSE(client.HasError()) << c.name;

        client.DoReceive(&readSet);
        if (c.errorName == nullptr) {
            EXPECT_FALSE(client.HasError()) << c.name;
            EXPECT_FALSE(client.IsConnected()) << c.name;
        } else {
            EXPECT_TRUE(client.HasError()) << c.name;
            EXPECT_EQ(client.GetErrorName(), c.errorName) << c.name;
        }
    }
}

}  // namespace
