/*
 * Turns the byte stream of a loopback connection into whole packets for the tests. Read takes the
 * fixed four bytes first, learns the frame's size from them and then fetches the rest, counting
 * W3GS packets as it goes. ReadUntil is built on Read and so keeps that count, while AwaitEnd
 * takes raw bytes and bypasses it.
 */
#include "tools/ScriptedPeer.h"

#include "platform/Clock.h"
#include "platform/Sockets.h"
#include "sim-common/ReferenceWire.h"

namespace {

ByteArray ToBytes(const std::string& text) {
    return ByteArray(text.begin(), text.end());
}

}  // namespace

bool ScriptedPeer::ConnectTo(uint16_t port, uint32_t timeoutMs) {
    return peer.ConnectTo("127.0.0.1", port, timeoutMs);
}

bool ScriptedPeer::Send(const ByteArray& packet) {
    return peer.SendAll(std::string(packet.begin(), packet.end()));
}

bool ScriptedPeer::Read(ByteArray* packet, uint32_t timeoutMs) {
    const std::string frame = peer.ReceiveExactly(4, timeoutMs);
    if (frame.size() < 4) {
        return false;
    }
    *packet = ToBytes(frame);
    const std::size_t length = wire::FrameSize(frame);
    // Sizes are unsigned, so the subtraction is done only for frames longer than the four bytes
    // already read.
    if (length > 4) {
        const std::string rest = peer.ReceiveExactly(length - 4, timeoutMs);
        if (rest.size() < length - 4) {
            return false;
        }
        AppendBytes(*packet, ToBytes(rest));
    }
    // Counted only once the packet is complete, so a cut-off one is left out.
    if ((*packet)[0] == wire::kGameHeader) {
        ++w3gsRead;
    }
    return true;
}

bool ScriptedPeer::ReadUntil(uint8_t header, int id, ByteArray* packet, uint32_t timeoutMs) {
    const uint32_t start = platform::MonotonicMilliseconds();
    // The limit is checked between packets; a single Read may itself wait up to timeoutMs.
    while (platform::MonotonicMilliseconds() - start < timeoutMs) {
        if (!Read(packet, timeoutMs)) {
            return false;
        }
        if ((*packet)[0] == header && (*packet)[1] == id) {
            return true;
        }
    }
    return false;
}

PeerEnd ScriptedPeer::AwaitEnd(uint32_t timeoutMs) {
    const uint32_t start = platform::MonotonicMilliseconds();
    while (platform::MonotonicMilliseconds() - start < timeoutMs) {
        platform::SocketSet set;
        set.Add(peer.Handle());
        if (platform::WaitReadable(set, 2000) <= 0) {
            continue;
        }
        char buffer[4096];
        const int received = platform::Receive(peer.Handle(), buffer, sizeof buffer);
        if (received == 0) {
            // Some stacks (wine's among them) show a reset to the reader as a
            // plain end of stream. The next send tells them apart: a reset
            // connection refuses it at once, a cleanly closed one takes it.
            const char probe = 0;
            return platform::Send(peer.Handle(), &probe, 1) < 0 ? PeerEnd::kReset
                                                                : PeerEnd::kClosed;
        }
        // An error of would-block means there was nothing to read yet, so the loop waits again;
        // other errors count as a reset.
        if (received < 0 && platform::LastSocketError() != platform::kErrorWouldBlock) {
            return PeerEnd::kReset;
        }
    }
    return PeerEnd::kStillOpen;
}
