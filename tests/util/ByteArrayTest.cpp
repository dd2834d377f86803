/*
 * Checks the byte helpers against arrays written out by hand: integers are little-endian unless
 * the reverse flag is set, a read that does not fit gives zero, and appending extends the target
 * in place. Each test builds its own data, so their order does not matter.
 */
#include "util/ByteArray.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteArray, ReadsLittleEndianUnlessReversed) {
    const ByteArray bytes{0x34, 0x12};
    EXPECT_EQ(BytesToUInt16(bytes, false, 0), 0x1234);
    EXPECT_EQ(BytesToUInt16(bytes, true, 0), 0x3412);

    const ByteArray four{0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(BytesToUInt32(four, false, 0), 0x12345678u);
    EXPECT_EQ(BytesToUInt32(four, true, 0), 0x78563412u);
}

TEST(ByteArray, ReadersGiveZeroWhenTheArrayIsTooShort) {
    // Two bytes from index 2 need an array of four. With three, the result is 0 and not the 3 that
    // is there: a partial value is not returned.
    EXPECT_EQ(BytesToUInt16(ByteArray{1, 2, 3}, false, 2), 0);
    EXPECT_EQ(BytesToUInt16(ByteArray{1, 2, 3, 4}, false, 2), 3 + 256 * 4);
    EXPECT_EQ(BytesToUInt16(ByteArray{}, false, 0), 0);

    const ByteArray six{9, 9, 1, 0, 0, 0x80};
    EXPECT_EQ(BytesToUInt32(six, false, 2), 0x80000001u);
    // Without the last byte only three remain after index 2, so the whole read gives 0.
    EXPECT_EQ(BytesToUInt32(ByteArray(six.begin(), six.end() - 1), false, 2), 0u);
    // A start near the top of the index range must not wrap into a valid read.
    EXPECT_EQ(BytesToUInt32(six, false, 0xFFFFFFFEu), 0u);
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, which would pass a plain comparison with the size of
    // 6.
    EXPECT_EQ(BytesToUInt16(six, false, 0xFFFFFFFFu), 0);
}

TEST(ByteArray, WritesLittleEndianUnlessReversed) {
    EXPECT_EQ(UInt32ToBytes(100, false), (ByteArray{0x64, 0, 0, 0}));
    // 60000 is 0xEA60, so the low byte 0x60 comes first.
    EXPECT_EQ(UInt32ToBytes(60000, false), (ByteArray{0x60, 0xEA, 0, 0}));
    EXPECT_EQ(UInt32ToBytes(0x01020304, true), (ByteArray{1, 2, 3, 4}));
    EXPECT_EQ(UInt16ToBytes(13, false), (ByteArray{0x0D, 0}));
    EXPECT_EQ(UInt16ToBytes(13, true), (ByteArray{0, 0x0D}));
}

TEST(ByteArray, MakeBytesCopiesOrGivesEmptyForNonPositiveLength) {
    const uint8_t buffer[] = {5, 6, 7};
    ByteArray copy = MakeBytes(buffer, 2);
    EXPECT_EQ(copy, (ByteArray{5, 6}));
    // Changing the result must leave the source alone.
    copy[0] = 99;
    EXPECT_EQ(buffer[0], 5);
    // With no length to copy, a null pointer is allowed.
    EXPECT_EQ(MakeBytes(nullptr, 0), ByteArray{});
    EXPECT_EQ(MakeBytes(nullptr, -4), ByteArray{});
    EXPECT_EQ(MakeBytes(uint8_t{0xAB}), ByteArray{0xAB});
}

TEST(ByteArray, AppendsArraysTextAndIntegers) {
    ByteArray target{1};
    AppendBytes(target, ByteArray{2, 3});
    EXPECT_EQ(target, (ByteArray{1, 2, 3}));

    ByteArray text;
    AppendBytes(text, std::string("abc"), true);
    EXPECT_EQ(text, (ByteArray{0x61, 0x62, 0x63, 0}));
    text.clear();
    AppendBytes(text, std::string("abc"), false);
    EXPECT_EQ(text, (ByteArray{0x61, 0x62, 0x63}));
    text.clear();
    // The terminator is written even when there is no text before it.
    AppendBytes(text, std::string(), true);
    EXPECT_EQ(text, ByteArray{0});
    text.clear();
    // The explicit length 3 keeps the zero inside the string, and the append must go by that
    // length instead of stopping at the zero.
    AppendBytes(text, std::string("a\0b", 3), false);
    EXPECT_EQ(text, (ByteArray{0x61, 0, 0x62}));

    ByteArray number;
    AppendBytes(number, uint32_t{1}, false);
    EXPECT_EQ(number, (ByteArray{1, 0, 0, 0}));
}

}  // namespace
