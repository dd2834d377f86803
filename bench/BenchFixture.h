// The game and host-bot ends the measurements play with, over the three
// paths: direct, through socat, through the proxy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchNet.h"
#include "bench/BenchPlan.h"
#include "bench/ProxyUnderTest.h"
#include "bench/Socat.h"
#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"

namespace bench {

// One game connection to the host bot by one path.
struct Session {
    Fd game;
    Fd bot;
    PacketReader gameIn{game};
    PacketReader botIn{bot};
    std::unique_ptr<Socat> socat;
};

// What the paths share: the host bot's listeners and the proxy.
struct Fixture {
    Fd botListener = ListenOn(kBotAddress);
    Fd resumeListener = ListenOn(kBotAddress);
    ProxyUnderTest proxy{kBotAddress};
    // Per path: from the game's connect to the host bot's accept, in µs.
    std::vector<double> connectTimes[3];

    std::unique_ptr<Session> Open(Path path);
};

ByteArray TimeSlot(uint32_t number, std::size_t size = 14);
// Waits for the real time slot with this number, passing over the empty
// ones and the proxy's chat lines.
bool AwaitTimeSlot(PacketReader& reader, uint32_t number, int timeoutMs = 5000);
// Join, handshake answer, game start and the first time slot: with the
// proxy this arms the disconnect protection. The same bytes go every path.
void StartGame(Session& session, bool answerHandshake, uint16_t resumePort, uint8_t slotLimit);
void Close(Fixture& fixture, std::unique_ptr<Session>& session);

}  // namespace bench
