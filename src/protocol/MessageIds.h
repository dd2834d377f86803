// Header constants and the message ids the proxy reads or writes.
#pragma once

#include <cstdint>

// The first byte of a packet; CutPackets accepts the second constant only when its caller allows
// it.
constexpr uint8_t W3GS_HEADER = 0xF7;
constexpr uint8_t RECONNECT_HEADER = 0x6F;

// Ids fill the frame's second byte, so they must stay within 0 to 255.
constexpr int W3GS_JOIN_ACCEPTED = 0x04;
constexpr int W3GS_GAME_STARTED = 0x0B;
constexpr int W3GS_TIME_SLOT = 0x0C;
constexpr int W3GS_CHAT_FROM_HOST = 0x0F;
constexpr int W3GS_START_LAG = 0x10;
constexpr int W3GS_STOP_LAG = 0x11;
constexpr int W3GS_LEAVE = 0x21;
constexpr int W3GS_TIME_SLOT_EXTRA = 0x48;

// These ids belong to RECONNECT_HEADER.
constexpr int RECONNECT_ALERT = 4;
constexpr int RECONNECT_HANDSHAKE = 8;
constexpr int RECONNECT_RESUME = 22;
constexpr int RECONNECT_ACK = 50;
constexpr int RECONNECT_REJECT = 100;
