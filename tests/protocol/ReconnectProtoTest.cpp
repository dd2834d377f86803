#include "protocol/CReconnectProto.h"

#include <gtest/gtest.h>

namespace {

TEST(ReconnectProto, BuildsTheProxysThreeMessagesByteForByte) {
    CReconnectProto proto;
    struct Case {
        const char* name;
        ByteArray built;
        ByteArray expected;
    };
    const Case cases[] = {
        {"handshake", proto.SEND_RECONNECT_HANDSHAKE(1), {0x6F, 0x08, 0x08, 0x00, 1, 0, 0, 0}},
        {"ack 300", proto.SEND_RECONNECT_ACK(300), {0x6F, 0x32, 0x08, 0x00, 0x2C, 0x01, 0, 0}},
        {"ack 0", proto.SEND_RECONNECT_ACK(0), {0x6F, 0x32, 0x08, 0x00, 0, 0, 0, 0}},
        {"resume",
         proto.SEND_RECONNECT_RESUME(2, 0xA1B2C3D4, 5),
         {0x6F, 0x16, 0x0D, 0x00, 0x02, 0xD4, 0xC3, 0xB2, 0xA1, 0x05, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.built, c.expected) << c.name;
    }
}

TEST(ReconnectProto, SetLengthFieldMatchesTheGameProtocolRule) {
    CReconnectProto proto;
    ByteArray short_{0x6F, 1, 2};
    EXPECT_FALSE(proto.SetLengthField(short_));
    ByteArray packet{0x6F, 4, 0, 0, 1, 2};
    EXPECT_TRUE(proto.SetLengthField(packet));
    EXPECT_EQ(packet[2], 6);
}

}  // namespace
