/*
 * Checks how numbers, IPv4 addresses and directory paths are turned into text, including the
 * smallest and largest values and paths without a separator.
 */
#include "util/Text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "util/AddressText.h"
#include "util/PathText.h"

namespace {

TEST(Text, ToStringGivesPlainDecimal) {
    EXPECT_EQ(ToString(int32_t{-5}), "-5");
    // Written as a subtraction because 2147483648 itself does not fit in an int.
    EXPECT_EQ(ToString(int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(ToString(uint32_t{4294967295u}), "4294967295");
    EXPECT_EQ(ToString(uint16_t{6119}), "6119");
    EXPECT_EQ(ToString(uint16_t{0}), "0");
    EXPECT_EQ(ToString(int32_t{1000000}), "1000000");
}

TEST(Text, AddressToTextReadsTheOctetsInMemoryOrder) {
    const uint8_t octets[4] = {127, 0, 0, 2};
    uint32_t address;
    // Copying the bytes gives the same memory order on any machine, which a number literal would
    // not.
    std::memcpy(&address, octets, 4);
    EXPECT_EQ(AddressToText(address), "127.0.0.2");
    EXPECT_EQ(AddressToText(0), "0.0.0.0");
    EXPECT_EQ(AddressToText(0xFFFFFFFFu), "255.255.255.255");
}

TEST(Text, DirectoryOfKeepsThePathUpToItsLastSeparator) {
    EXPECT_EQ(DirectoryOf("C:\\Games\\Warcraft III\\reconnect.dll", '\\'),
              "C:\\Games\\Warcraft III\\");
    EXPECT_EQ(DirectoryOf("/opt/game/libreconnect.so", '/'), "/opt/game/");
    // Without a separator the whole text is kept and one is appended.
    EXPECT_EQ(DirectoryOf("reconnect.dll", '\\'), "reconnect.dll\\");
    EXPECT_EQ(DirectoryOf("", '/'), "/");
}

}  // namespace
