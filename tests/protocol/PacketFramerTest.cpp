/*
 * Drives CutPackets with streams that end on a packet, end inside one or go bad, and looks at the
 * status, the packets handed to the callback and the bytes left in the buffer. CutAll gathers
 * these three for the table test. The other tests call CutPackets directly, so that one buffer can
 * live across two reads or hold the largest packet.
 */
#include "protocol/PacketFramer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Cut {
    FrameStatus status;
    std::vector<ByteArray> packets;
    std::string rest;
};

Cut CutAll(const std::string& stream, bool acceptReconnect) {
    Cut cut;
    cut.rest = stream;
    // Cuts from cut.rest in place, so what remains there afterwards is the uncut tail. The
    // callback also checks that header and id are the packet's first two bytes.
    cut.status = CutPackets(cut.rest, acceptReconnect,
                            [&](uint8_t header, int32_t id, const ByteArray& bytes) {
                                EXPECT_EQ(header, bytes[0]);
                                EXPECT_EQ(id, bytes[1]);
                                cut.packets.push_back(bytes);
                            });
    return cut;
}

// Takes numbers because a string literal with zero bytes in it would end at the first of them when
// turned into a std::string.
std::string Bytes(std::initializer_list<int> values) {
    std::string result;
    for (int v : values) {
        result.push_back(static_cast<char>(v));
    }
    return result;
}

TEST(PacketFramer, CutsWholePacketsAndKeepsIncompleteOnes) {
    struct Case {
        const char* name;
        std::string stream;
        bool acceptReconnect;
        FrameStatus status;
        std::size_t packets;
        std::string rest;
    };
    const std::string timeSlot = Bytes({0xF7, 0x0C, 0x06, 0x00, 0x00, 0x00});
    const std::string ack = Bytes({0x6F, 0x32, 0x08, 0x00, 1, 0, 0, 0});
    // The length in bytes 2 and 3 counts the four header bytes, so 4 is an empty payload and
    // anything less is bad. A bad packet stays in rest, while good ones before it are still
    // delivered. Header 0x6F passes only with acceptReconnect.
    const Case cases[] = {
        {"three bytes wait", Bytes({0xF7, 0x01, 0x04}), true, FrameStatus::kWaiting, 0,
         Bytes({0xF7, 0x01, 0x04})},
        {"empty payload", Bytes({0xF7, 0x55, 0x04, 0x00}), false, FrameStatus::kWaiting, 1, ""},
        {"two in one read", timeSlot + timeSlot, false, FrameStatus::kWaiting, 2, ""},
        {"one and a half", timeSlot + timeSlot.substr(0, 5), false, FrameStatus::kWaiting, 1,
         timeSlot.substr(0, 5)},
        {"reconnect header from the host bot", ack, true, FrameStatus::kWaiting, 1, ""},
        {"reconnect header from the game", ack, false, FrameStatus::kBadHeader, 0, ack},
        {"unknown header", Bytes({0x00, 0x01, 0x04, 0x00}), true, FrameStatus::kBadHeader, 0,
         Bytes({0x00, 0x01, 0x04, 0x00})},
        {"length below four", Bytes({0xF7, 0x01, 0x02, 0x00}), true, FrameStatus::kBadLength, 0,
         Bytes({0xF7, 0x01, 0x02, 0x00})},
        {"length zero", Bytes({0xF7, 0x01, 0x00, 0x00}), true, FrameStatus::kBadLength, 0,
         Bytes({0xF7, 0x01, 0x00, 0x00})},
        {"largest length waits", Bytes({0xF7, 0x01, 0xFF, 0xFF, 0x00}), true, FrameStatus::kWaiting,
         0, Bytes({0xF7, 0x01, 0xFF, 0xFF, 0x00})},
        {"good then bad", timeSlot + Bytes({0x12, 0, 4, 0}), true, FrameStatus::kBadHeader, 1,
         Bytes({0x12, 0, 4, 0})},
    };
    for (const Case& c : cases) {
        const Cut cut = CutAll(c.stream, c.acceptReconnect);
        EXPECT_EQ(cut.status, c.status) << c.name;
        EXPECT_EQ(cut.packets.size(), c.packets) << c.name;
        EXPECT_EQ(cut.rest, c.rest) << c.name;
    }
}

TEST(PacketFramer, PacketSplitOverTwoReadsComesOutWholeAndOnce) {
    // Five of seven bytes: the first call must keep them and deliver nothing. The second read
    // completes the packet and brings one byte of the next, which stays.
    std::string buffer = Bytes({0xF7, 0x0F, 0x07, 0x00, 'a'});
    std::vector<ByteArray> packets;
    auto collect = [&](uint8_t, int32_t, const ByteArray& bytes) { packets.push_back(bytes); };
    EXPECT_EQ(CutPackets(buffer, false, collect), FrameStatus::kWaiting);
    EXPECT_TRUE(packets.empty());
    buffer += Bytes({'b', 'c', 0xF7});
    EXPECT_EQ(CutPackets(buffer, false, collect), FrameStatus::kWaiting);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (ByteArray{0xF7, 0x0F, 0x07, 0x00, 'a', 'b', 'c'}));
    EXPECT_EQ(buffer, Bytes({0xF7}));
}

TEST(PacketFramer, LargestPacketIsCutWhenComplete) {
    // 4 + 65531 is 65535, the most the two length bytes can hold. The two bytes after it are too
    // few to judge, so the status is waiting although 't' is not 0xF7.
    std::string buffer = Bytes({0xF7, 0x01, 0xFF, 0xFF}) + std::string(65531, 'z') + "ta";
    std::size_t size = 0;
    EXPECT_EQ(CutPackets(buffer, false,
                         [&](uint8_t, int32_t, const ByteArray& bytes) { size = bytes.size(); }),
              FrameStatus::kWaiting);
    EXPECT_EQ(size, 65535u);
    EXPECT_EQ(buffer, "ta");
}

}  // namespace
