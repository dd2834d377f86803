/*
 * Checks that WritePacketLength stores a packet's size, low byte first, in bytes 2 and 3, and
 * refuses sizes that cannot be right.
 */
#include "protocol/PacketLength.h"

#include <gtest/gtest.h>

namespace {

TEST(PacketLength, WritesSizesFromFourTo65535Only) {
    ByteArray three{1, 2, 3};
    EXPECT_FALSE(WritePacketLength(three));
    EXPECT_EQ(three, (ByteArray{1, 2, 3}));

    ByteArray four{0xF7, 1, 9, 9};
    EXPECT_TRUE(WritePacketLength(four));
    EXPECT_EQ(four, (ByteArray{0xF7, 1, 4, 0}));

    ByteArray six{0x6F, 4, 0, 0, 1, 2};
    EXPECT_TRUE(WritePacketLength(six));
    EXPECT_EQ(six, (ByteArray{0x6F, 4, 6, 0, 1, 2}));

    ByteArray largest(65535, 0);
    EXPECT_TRUE(WritePacketLength(largest));
    EXPECT_EQ(largest[2], 0xFF);
    EXPECT_EQ(largest[3], 0xFF);

    // Filled with 7 so that a write would show: 65536 cut to two bytes is 0.
    ByteArray tooLarge(65536, 7);
    EXPECT_FALSE(WritePacketLength(tooLarge));
    EXPECT_EQ(tooLarge[2], 7);
}

}  // namespace
