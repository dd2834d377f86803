// Arbitrary bytes into the byte-array readers and the framer. The readers
// must give the little-endian value or 0 when the array is too short, at any
// start however large; the framer must hand out whole packets that, with
// what it leaves behind, are exactly the bytes it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/PacketFramer.h"
#include "support/SteppedRelay.h"
#include "util/ByteArray.h"

namespace {

uint32_t ExpectedValue(const ByteArray& bytes, uint64_t start, unsigned width, bool reverse) {
    if (bytes.size() < start + width) {
        return 0;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned shift = reverse ? 8 * (width - 1 - i) : 8 * i;
        value |= uint32_t{bytes[start + i]} << shift;
    }
    return value;
}

void CheckReaders(const ByteArray& bytes) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    const uint32_t starts[] = {0,           1,           size / 2,   size - 4, size - 3,
                               size - 2,    size - 1,    size,       size + 1, 0x7FFFFFFFu,
                               0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t start : starts) {
        for (bool reverse : {false, true}) {
            Require(BytesToUInt16(bytes, reverse, start) == ExpectedValue(bytes, start, 2, reverse),
                    "BytesToUInt16 reads two bytes or gives 0");
            Require(BytesToUInt32(bytes, reverse, start) == ExpectedValue(bytes, start, 4, reverse),
                    "BytesToUInt32 reads four bytes or gives 0");
        }
    }
    // A length from the first byte: some negative, some zero, the rest within
    // the array.
    const int32_t length = bytes.empty() ? 0 : std::min<int32_t>(bytes[0] - 16, int32_t(size));
    const ByteArray expected =
        length < 1 ? ByteArray() : ByteArray(bytes.begin(), bytes.begin() + length);
    Require(MakeBytes(bytes.data(), length) == expected,
            "MakeBytes copies a positive length and nothing else");
}

void CheckFramer(const std::string& stream, bool acceptReconnect) {
    std::string buffer = stream;
    std::string rebuilt;
    const FrameStatus status = CutPackets(
        buffer, acceptReconnect, [&](uint8_t header, int32_t id, const ByteArray& bytes) {
            Require(bytes.size() >= 4 && bytes[0] == header && bytes[1] == id &&
                        BytesToUInt16(bytes, false, 2) == bytes.size(),
                    "a packet is whole and matches its frame");
            rebuilt.append(bytes.begin(), bytes.end());
        });
    rebuilt += buffer;
    Require(rebuilt == stream, "packets and the rest are the bytes given");
    const wire::Cut reference = wire::CutFrames(stream, acceptReconnect);
    Require((status != FrameStatus::kWaiting) == reference.badFrame,
            "a bad frame is reported exactly when there is one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const ByteArray bytes(data, data + size);
    CheckReaders(bytes);
    const std::string stream(reinterpret_cast<const char*>(data), size);
    CheckFramer(stream, false);
    CheckFramer(stream, true);
    return 0;
}
