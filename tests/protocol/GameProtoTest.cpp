#include "protocol/CGameProto.h"

#include <gtest/gtest.h>

namespace {

TEST(GameProto, LobbyChatLineHasFlagSixteenAndNoExtraFlags) {
    CGameProto proto;
    EXPECT_EQ(proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 16, ByteArray{}, "hi"),
              (ByteArray{0xF7, 0x0F, 0x0B, 0x00, 0x01, 0x01, 0x01, 0x10, 0x68, 0x69, 0x00}));
}

TEST(GameProto, InGameChatLineCarriesFourExtraFlagBytes) {
    CGameProto proto;
    const ByteArray packet =
        proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 32, ByteArray{0, 0, 0, 0}, "hi");
    ASSERT_EQ(packet.size(), 15u);
    EXPECT_EQ(packet[2], 0x0F);
    EXPECT_EQ(packet[3], 0x00);
    EXPECT_EQ(packet[7], 32);
    EXPECT_EQ(ByteArray(packet.begin() + 8, packet.begin() + 12), (ByteArray{0, 0, 0, 0}));
    EXPECT_EQ(packet.back(), 0);
}

TEST(GameProto, ChatRefusesEmptyOrOverlongTextAndNoRecipients) {
    CGameProto proto;
    EXPECT_EQ(proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 16, {}, std::string(254, 'a')).size(),
              9u + 254u);
    EXPECT_TRUE(
        proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 16, {}, std::string(255, 'a')).empty());
    EXPECT_TRUE(proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{1}, 16, {}, "").empty());
    EXPECT_TRUE(proto.SEND_W3GS_CHAT_FROM_HOST(1, ByteArray{}, 16, {}, "hi").empty());
}

TEST(GameProto, SetLengthFieldWritesSizesFromFourTo65535Only) {
    CGameProto proto;
    ByteArray three{1, 2, 3};
    EXPECT_FALSE(proto.SetLengthField(three));
    EXPECT_EQ(three, (ByteArray{1, 2, 3}));

    ByteArray four{0xF7, 1, 9, 9};
    EXPECT_TRUE(proto.SetLengthField(four));
    EXPECT_EQ(four, (ByteArray{0xF7, 1, 4, 0}));

    ByteArray largest(65535, 0);
    EXPECT_TRUE(proto.SetLengthField(largest));
    EXPECT_EQ(largest[2], 0xFF);
    EXPECT_EQ(largest[3], 0xFF);

    ByteArray tooLarge(65536, 7);
    EXPECT_FALSE(proto.SetLengthField(tooLarge));
    EXPECT_EQ(tooLarge[2], 7);
}

}  // namespace
