/*
 * Checks the reconnect messages against literal bytes in both directions: three that
 * CReconnectProto builds and the answers it reads. Numbers wider than a byte go low byte first.
 * The readers take a packet only at its exact size, so one byte more or less is a refusal.
 */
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

TEST(ReconnectProto, ReadsTheHostBotsAnswersOnlyAtTheirExactSize) {
    // Port 40001 is 0x9C41 and arrives as 41 9C. The twelve bytes are header 4, port 2, player id
    // 1, key 4 and limit 1; eleven or thirteen are refused.
    const auto answer = CReconnectProto::ReadHandshakeAnswer(
        {0x6F, 0x08, 0x0C, 0x00, 0x41, 0x9C, 0x02, 0xD4, 0xC3, 0xB2, 0xA1, 0x03});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->resumePort, 40001);
    EXPECT_EQ(answer->playerId, 2);
    EXPECT_EQ(answer->resumeKey, 0xA1B2C3D4u);
    EXPECT_EQ(answer->emptySlotLimit, 3);
    EXPECT_FALSE(CReconnectProto::ReadHandshakeAnswer(
        {0x6F, 0x08, 0x0B, 0x00, 0x41, 0x9C, 0x02, 0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_FALSE(CReconnectProto::ReadHandshakeAnswer(
        {0x6F, 0x08, 0x0D, 0x00, 0x41, 0x9C, 0x02, 0xD4, 0xC3, 0xB2, 0xA1, 0x03, 0x00}));

    struct Case {
        const char* name;
        ByteArray packet;
        // -1: refused.
        int64_t count;
        // 64 bits wide, like count, so that the largest value, 0xFFFFFFFF, stays apart from -1.
        int64_t reason;
    };
    // Each packet goes to both readers, whatever its id byte: both take the four bytes after the
    // header as one number and need eight bytes in all.
    const Case cases[] = {
        {"count 300", {0x6F, 0x32, 0x08, 0x00, 0x2C, 0x01, 0x00, 0x00}, 300, 300},
        {"largest count", {0x6F, 0x16, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0xFFFFFFFF},
        {"reject, player not found", {0x6F, 0x64, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00}, 2, 2},
        {"a byte short", {0x6F, 0x32, 0x07, 0x00, 0x2C, 0x01, 0x00}, -1, -1},
        {"a byte long", {0x6F, 0x32, 0x09, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x00}, -1, -1},
    };
    for (const Case& c : cases) {
        const auto count = CReconnectProto::ReadReceivedCount(c.packet);
        const auto reason = CReconnectProto::ReadRejectReason(c.packet);
        EXPECT_EQ(count ? int64_t{*count} : -1, c.count) << c.name;
        EXPECT_EQ(reason ? int64_t{*reason} : -1, c.reason) << c.name;
    }
}

}  // namespace
