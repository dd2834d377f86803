/*
 * Checks the packets CGameProto builds and the three it reads against bytes written out by hand.
 * The building tests look at exact bytes and sizes. The reading tests go through small adapters
 * that turn each reader's own result type into a list of ints, so that one table can drive all
 * three. A builder refuses by returning an empty packet, a reader by returning an empty result.
 */
#include "protocol/CGameProto.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The length field 0x0B is 11: four header bytes, the recipient count, one recipient, the sender,
// the flag, and "hi" with its closing zero.
TEST(GameProto, LobbyChatLineHasFlagSixteenAndNoExtraFlags) {
    CGameProto proto;
    EXPECT_EQ(proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 16, ByteArray{}, "hi"),
              (ByteArray{0xF7, 0x0F, 0x0B, 0x00, 0x01, 0x01, 0x01, 0x10, 0x68, 0x69, 0x00}));
}

// The extra bytes sit between the flag at index 7 and the text, so the same message grows from 11
// to 15 bytes and its text starts at index 12.
TEST(GameProto, InGameChatLineCarriesFourExtraFlagBytes) {
    CGameProto proto;
    const ByteArray packet =
        proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 32, ByteArray{0, 0, 0, 0}, "hi");
    // Stops the test on a wrong size, since the indexing below would read past the end of a
    // shorter packet.
    ASSERT_EQ(packet.size(), 15u);
    EXPECT_EQ(packet[2], 0x0F);
    EXPECT_EQ(packet[3], 0x00);
    EXPECT_EQ(packet[7], 32);
    EXPECT_EQ(ByteArray(packet.begin() + 8, packet.begin() + 12), (ByteArray{0, 0, 0, 0}));
    EXPECT_EQ(packet.back(), 0);
}

TEST(GameProto, ChatRefusesEmptyOrOverlongTextAndNoRecipients) {
    CGameProto proto;
    // 254 characters is the longest text accepted; the other nine bytes are the same fields as in
    // the lobby line above.
    EXPECT_EQ(proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 16, {}, std::string(254, 'a')).size(),
              9u + 254u);
    EXPECT_TRUE(
        proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 16, {}, std::string(255, 'a')).empty());
    EXPECT_TRUE(proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 16, {}, "").empty());
    EXPECT_TRUE(proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{}, 16, {}, "hi").empty());
}

TEST(GameProto, BuildsTheProxysOtherMessagesByteForByte) {
    struct Case {
        const char* name;
        ByteArray built;
        ByteArray expected;
    };
    // Numbers go out low byte first: 60000 is 0xEA60 and appears as 60 EA 00 00. A start lag takes
    // 5 bytes plus 5 per player, so 15 for two; with no players nothing is built.
    const Case cases[] = {
        {"leave, reason 100",
         CGameProto::SEND_W3GS_LEAVE(100),
         {0xF7, 0x21, 0x08, 0x00, 0x64, 0x00, 0x00, 0x00}},
        {"empty time slot",
         CGameProto::SEND_W3GS_TIME_SLOT(0),
         {0xF7, 0x0C, 0x06, 0x00, 0x00, 0x00}},
        {"time slot of 250 ms",
         CGameProto::SEND_W3GS_TIME_SLOT(250),
         {0xF7, 0x0C, 0x06, 0x00, 0xFA, 0x00}},
        {"stop lag",
         CGameProto::SEND_W3GS_STOP_LAG(3, 60000),
         {0xF7, 0x11, 0x09, 0x00, 0x03, 0x60, 0xEA, 0x00, 0x00}},
        {"start lag, two players",
         CGameProto::SEND_W3GS_START_LAG(ByteArray{3, 8}, 60000),
         {0xF7, 0x10, 0x0F, 0x00, 0x02, 0x03, 0x60, 0xEA, 0x00, 0x00, 0x08, 0x60, 0xEA, 0x00,
          0x00}},
        {"start lag, nobody", CGameProto::SEND_W3GS_START_LAG(ByteArray{}, 60000), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.built, c.expected) << c.name;
    }
}

// Each reader's fields as numbers; empty when it refuses the packet.
using Fields = std::vector<int>;

Fields JoinedAs(const ByteArray& packet) {
    const auto joined = CGameProto::ReadJoinAccepted(packet);
    // Braces make a list holding the id; parentheses would make that many zeros.
    return joined ? Fields{joined->playerId} : Fields{};
}

Fields Lagging(const ByteArray& packet) {
    const auto lag = CGameProto::ReadStartLag(packet);
    return lag ? Fields(lag->playerIds.begin(), lag->playerIds.end()) : Fields{};
}

Fields NoLongerLagging(const ByteArray& packet) {
    const auto lag = CGameProto::ReadStopLag(packet);
    return lag ? Fields{lag->playerId} : Fields{};
}

TEST(GameProto, ReadsTheFieldsItLooksAtOrRefusesThePacket) {
    struct Case {
        const char* name;
        Fields (*read)(const ByteArray&);
        ByteArray packet;
        Fields expected;
    };
    // The player id is at index 6 plus the slot table's size: 8 for a size of 2, 6 for an empty
    // table. A start lag must be exactly 5 bytes plus 5 per counted player, so a count of 2
    // refuses 10 bytes and a count of 1 refuses 11.
    const Case cases[] = {
        // Two bytes of slot table, then the player id 5.
        {"join accepted",
         JoinedAs,
         {0xF7, 0x04, 0x0A, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x05, 0x01},
         {5}},
        {"join accepted, empty slot table",
         JoinedAs,
         {0xF7, 0x04, 0x07, 0x00, 0x00, 0x00, 0x09},
         {9}},
        {"join accepted, cut before the id",
         JoinedAs,
         {0xF7, 0x04, 0x08, 0x00, 0x02, 0x00, 0xAA, 0xBB},
         {}},
        {"join accepted, no slot table size", JoinedAs, {0xF7, 0x04, 0x05, 0x00, 0x02}, {}},
        {"start lag, two players",
         Lagging,
         {0xF7, 0x10, 0x0F, 0x00, 0x02, 0x03, 1, 2, 3, 4, 0x08, 1, 2, 3, 4},
         {3, 8}},
        {"start lag, count beyond the bytes",
         Lagging,
         {0xF7, 0x10, 0x0A, 0x00, 0x02, 0x03, 1, 2, 3, 4},
         {}},
        {"start lag, bytes beyond the count",
         Lagging,
         {0xF7, 0x10, 0x0B, 0x00, 0x01, 0x03, 1, 2, 3, 4, 0},
         {}},
        {"start lag, no count", Lagging, {0xF7, 0x10, 0x04, 0x00}, {}},
        {"stop lag", NoLongerLagging, {0xF7, 0x11, 0x09, 0x00, 0x07, 1, 2, 3, 4}, {7}},
        {"stop lag, a byte too long",
         NoLongerLagging,
         {0xF7, 0x11, 0x0A, 0x00, 0x07, 1, 2, 3, 4, 5},
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.read(c.packet), c.expected) << c.name;
    }
}

}  // namespace
