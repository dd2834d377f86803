/*
 * Builds and ends one game-to-bot connection over a chosen path. Open connects the game end,
 * accepts its bot end from the listener that the paths share and records how long that took.
 * StartGame then sends the opening from the bot end and returns once time slot 0 has reached the
 * game end. A failure at either stage ends the run through Fail.
 */
#include "bench/BenchFixture.h"

#include "sim-common/ArmingOpening.h"

namespace bench {

std::unique_ptr<Session> Fixture::Open(Path path) {
    auto session = std::make_unique<Session>();
    const uint16_t botPort = LocalPort(botListener);
    if (path == Path::kDirect) {
        session->game = ConnectTo(kBotAddress, botPort);
    } else if (path == Path::kSocat) {
        const uint16_t port = FreePort("127.0.0.1");
        session->socat = std::make_unique<Socat>(port, botPort);
        session->game = ConnectTo("127.0.0.1", port);
    } else {
        // One relay at a time: the previous game's relay must be gone.
        proxy.WaitIdle();
        // The callback runs once the game socket has its local port but before it connects, so the
        // proxy is told where that port leads first.
        session->game = ConnectTo("127.0.0.1", proxy.Port(), 5000, [&](uint16_t gamePort) {
            proxy.Redirect(kBotAddress, botPort, gamePort);
        });
    }
    const Clock::time_point connected = Clock::now();
    // Nothing marks an accepted connection with its path, so the pairing relies on accepting
    // straight after each connect.
    session->bot = AcceptWithin(botListener, 5000);
    connectTimes[static_cast<int>(path)].push_back(Micros(connected, Clock::now()));
    if (!session->game.IsOpen() || !session->bot.IsOpen()) {
        Fail("could not connect a session");
    }
    return session;
}

ByteArray TimeSlot(uint32_t number, std::size_t size) {
    return Numbered(wire::kGameHeader, wire::kTimeSlot, number, size);
}

bool AwaitTimeSlot(PacketReader& reader, uint32_t number, int timeoutMs) {
    ByteArray packet;
    while (reader.NextOf(wire::kGameHeader, wire::kTimeSlot, packet, timeoutMs)) {
        if (packet.size() > 6 && wire::ReadTrailingNumber(packet) == number) {
            return true;
        }
    }
    return false;
}

void StartGame(Session& session, bool answerHandshake, uint16_t resumePort, uint8_t slotLimit) {
    wire::ArmingOpening opening;
    opening.resumePort = resumePort;
    opening.resumeKey = kResumeKey;
    opening.emptySlotLimit = slotLimit;
    opening.answerHandshake = answerHandshake;
    opening.firstTimeSlot = TimeSlot(0);
    if (!SendAll(session.bot, wire::JoinPackets(wire::BuildArmingOpening(opening))) ||
        !AwaitTimeSlot(session.gameIn, 0)) {
        Fail("the game did not start");
    }
}

void Close(Fixture& fixture, std::unique_ptr<Session>& session) {
    // The sockets close first, because the wait is for the relay serving them to finish.
    session.reset();
    fixture.proxy.WaitIdle();
}

}  // namespace bench
