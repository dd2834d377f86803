// The proxy's listener on Windows holds its address exclusively: with
// address reuse, another socket could bind the same address and port, and
// which of the two receives the game's connection would be undefined.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "net/CTCPServer.h"
#include "support/SocketSetup.h"

namespace {

class InspectedServer : public CTCPServer {
public:
    platform::SocketHandle Handle() const { return handle; }
};

TEST(TCPServerExclusiveAddress, NoOtherSocketBindsTheListenersAddress) {
    InspectedServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    const uint16_t port = platform::NetworkToHost16(server.GetSocketAddress()->port);

    // A second copy of the game, or any program, asking for address reuse.
    const platform::SocketHandle other = platform::OpenSocket(platform::kSocketTypeStream);
    ASSERT_NE(other, platform::kInvalidSocket);
    platform::SetReuseAddress(other);
    EXPECT_NE(platform::Bind(other, MakeAddress("127.0.0.1", port)), 0);
    platform::CloseSocket(other);

    // Wine refuses that bind whether the listener holds the address
    // exclusively or only reuses it, as Windows does not; so the option is
    // read back as well.
    int exclusive = 0;
    int size = sizeof exclusive;
    ASSERT_EQ(getsockopt(static_cast<SOCKET>(server.Handle()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                         reinterpret_cast<char*>(&exclusive), &size),
              0);
    EXPECT_EQ(exclusive, 1);
}

}  // namespace
