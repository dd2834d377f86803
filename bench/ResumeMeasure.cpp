/*
 * Plays games through the proxy and breaks the host bot's link again and again within each
 * session, putting the proxy's new connection in place of the closed one. The three times of a
 * resume share one starting instant, so they are cumulative and not separate steps. Packet and
 * time slot numbers run on across the resumes of a relay, which lets each replay be checked by
 * number.
 */
#include "bench/ResumeMeasure.h"

namespace bench {
namespace {}  // namespace

Resume MeasureResume(const Plan& plan) {
    Fixture fixture;
    Resume result;
    for (int relay = 0; relay < plan.resumeRelays; ++relay) {
        std::unique_ptr<Session> session = fixture.Open(Path::kProxy);
        StartGame(*session, true, LocalPort(fixture.resumeListener), 3);
        uint32_t gameSent = 0;
        uint32_t slot = 0;
        ByteArray packet;
        for (int resume = 0; resume < plan.resumesPerRelay; ++resume) {
            for (int i = 0; i < 5; ++i) {
                SendAll(session->game,
                        Numbered(wire::kGameHeader, wire::kOutgoingAction, ++gameSent, 24));
            }
            // The bot reads all five packets before the break, so its claim below, and not a real
            // loss, decides what is replayed.
            for (int i = 0; i < 5; ++i) {
                if (!session->botIn.NextOf(wire::kGameHeader, wire::kOutgoingAction, packet)) {
                    Fail("resume: game packet lost before the break");
                }
            }
            // In the first round gameSent is 5, so the bot claims 3 and must then be sent 4 and 5.
            const uint32_t claimed = gameSent - 2;

            session->bot.Close();
            Fd resumed = AcceptWithin(fixture.resumeListener, 15000);
            const Clock::time_point accepted = Clock::now();
            if (!resumed.IsOpen()) {
                Fail("resume: no reconnect");
            }
            session->bot = std::move(resumed);
            // Bytes left from the old connection must not be read as the start of the new one.
            session->botIn.Clear();
            if (!session->botIn.NextOf(wire::kReconnectHeader, wire::kResume, packet)) {
                Fail("resume: no resume request");
            }
            result.toResumeRequest.push_back(Micros(accepted, Clock::now()));

            ByteArray answer = wire::BuildResumeAnswer(claimed);
            AppendBytes(answer, TimeSlot(++slot));
            SendAll(session->bot, answer);
            if (!session->botIn.NextOf(wire::kGameHeader, wire::kOutgoingAction, packet) ||
                wire::ReadTrailingNumber(packet) != claimed + 1) {
                Fail("resume: wrong replay");
            }
            result.toReplay.push_back(Micros(accepted, Clock::now()));
            if (!AwaitTimeSlot(session->gameIn, slot)) {
                Fail("resume: host bot's packet lost");
            }
            result.toGame.push_back(Micros(accepted, Clock::now()));
            // Read after the last sample, so this check adds to none of the times.
            if (!session->botIn.NextOf(wire::kGameHeader, wire::kOutgoingAction, packet) ||
                wire::ReadTrailingNumber(packet) != gameSent) {
                Fail("resume: second replayed packet missing");
            }
        }
        Close(fixture, session);
    }
    return result;
}

}  // namespace bench
