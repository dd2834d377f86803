/*
 * Draws the messages a misbehaving host bot sends, and marks each misdeed with what it may cause.
 * An entry method first tests a chance, then rolls for a kind and lets Game, Reconnect or Garbage
 * build the packets. mayEnd is drawn once, at construction; without it the rolls start above the
 * range of rejects and garbage, so these cannot come up. OnLink can draw every group, while
 * OnResumeLink leaves out game packets and resume answers. Game also remembers in lagging the
 * players it named, so that later misdeeds can name them again.
 */
#include "SimMisbehaviour.h"

#include <algorithm>

#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"
#include "sim-common/ReferenceWire.h"

namespace {

// Per step, a misdeed on the link now and then; a resume connection lives a
// few steps, so it gets one more often.
constexpr uint32_t kLinkChance = 4;
constexpr uint32_t kResumeLinkChance = 30;
// Per step in the lobby, for a host bot that may end the relay.
constexpr uint32_t kLobbyChance = 2;

ByteArray Filler(SimRandom& random, uint32_t size) {
    ByteArray bytes;
    for (uint32_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<uint8_t>(random.Next()));
    }
    return bytes;
}

}  // namespace

// Members are initialised in the order the header declares them, so random has to stay declared
// before mayEnd, which takes the first draw from it.
SimMisbehaviour::SimMisbehaviour(uint64_t seed)
    : active(seed != 0),
      random(seed),
      lobbyRandom(seed ^ 0x6C6F626279ull),
      mayEnd(random.Chance(35)) {}

bool SimMisbehaviour::OnLink(uint32_t receivedCount, uint32_t lastAck, Misdeed* misdeed) {
    // The test of active comes first, so a host bot that behaves draws nothing at all.
    if (!active || !random.Chance(kLinkChance)) {
        return false;
    }
    // From 0 to 99: 0 and 1 are garbage, 2 and 3 a reject, 4 to 11 resume answers, 12 to 49 a game
    // packet, and the rest a reconnect message. A host bot that may not end the relay starts at 4
    // and so never reaches the first two.
    const uint32_t roll = random.Between(mayEnd ? 0 : 4, 99);
    if (roll < 2) {
        *misdeed = Garbage();
    } else if (roll < 4) {
        misdeed->name = "reject";
        misdeed->packets = {wire::BuildReject(RejectReason())};
        misdeed->reject = true;
    } else if (roll < 12) {
        misdeed->name = "unasked resume answer";
        // Half the draws use the true count, so that an answer comes unasked but with nothing else
        // wrong in it. The one to three copies all carry the same count.
        const uint32_t count = random.Chance(50) ? receivedCount : random.Between(0, 100000);
        for (uint32_t i = random.Between(1, 3); i > 0; --i) {
            misdeed->packets.push_back(wire::BuildResumeAnswer(count));
        }
    } else if (roll < 50) {
        *misdeed = Game();
    } else {
        *misdeed = Reconnect(receivedCount, lastAck);
    }
    return true;
}

bool SimMisbehaviour::InLobby(Misdeed* misdeed) {
    // The draws come from lobbyRandom alone, so a longer or shorter lobby does not shift what
    // random yields later.
    if (!active || !mayEnd || !lobbyRandom.Chance(kLobbyChance)) {
        return false;
    }
    misdeed->name = "reject in the lobby";
    misdeed->packets = {wire::BuildReject(lobbyRandom.Chance(50) ? wire::kRejectInvalidData
                                                                 : wire::kRejectUnknownPlayer)};
    misdeed->reject = true;
    return true;
}

bool SimMisbehaviour::OnResumeLink(uint32_t receivedCount, uint32_t lastAck, Misdeed* misdeed) {
    if (!active || !random.Chance(kResumeLinkChance)) {
        return false;
    }
    // Here 0 to 2 are garbage, 3 to 5 a reject, and 6 to 99 a reconnect message. There is no
    // branch for a resume answer or a game packet.
    const uint32_t roll = random.Between(mayEnd ? 0 : 6, 99);
    if (roll < 3) {
        *misdeed = Garbage();
    } else if (roll < 6) {
        misdeed->name = "reject";
        misdeed->packets = {wire::BuildReject(RejectReason())};
        misdeed->reject = true;
    } else {
        *misdeed = Reconnect(receivedCount, lastAck);
    }
    return true;
}

// The batch must hold the resume answer at its front, since that is the packet copied. An empty
// batch is left alone.
uint32_t SimMisbehaviour::RepeatAnswer(std::vector<ByteArray>* batch) {
    if (!active || batch->empty() || !random.Chance(30)) {
        return 0;
    }
    const uint32_t copies = random.Between(1, 3);
    for (uint32_t i = 0; i < copies; ++i) {
        // Starting at 1 keeps the original in front; a position equal to the size appends. The
        // size is read anew for each copy, as the batch grows. From answer, A, B, a copy at 3
        // gives answer, A, B, answer.
        const uint32_t at = random.Between(1, static_cast<uint32_t>(batch->size()));
        batch->insert(batch->begin() + at, batch->front());
    }
    return copies;
}

uint32_t SimMisbehaviour::RejectReason() {
    // Mostly the two reasons there are; now and then one nobody defined.
    const uint32_t roll = random.Between(0, 9);
    if (roll < 4) {
        return wire::kRejectInvalidData;
    }
    if (roll < 8) {
        return wire::kRejectUnknownPlayer;
    }
    return random.Chance(50) ? random.Between(3, 9) : static_cast<uint32_t>(random.Next());
}

Misdeed SimMisbehaviour::Reconnect(uint32_t receivedCount, uint32_t lastAck) {
    Misdeed misdeed;
    const uint32_t roll = random.Between(0, 6);
    switch (roll) {
        case 0:
            misdeed.name = "handshake answer";
            misdeed.packets = {wire::BuildHandshakeAnswer(
                static_cast<uint16_t>(random.Next()), static_cast<uint8_t>(random.Next()),
                static_cast<uint32_t>(random.Next()), static_cast<uint8_t>(random.Between(0, 3)))};
            break;
        case 1:
            // Far beyond anything a game sends in a run.
            misdeed.name = "acknowledgement beyond";
            // With 500 packets received, the count sent is at least 1000500.
            misdeed.packets = {wire::BuildAck(receivedCount + random.Between(1000000, 2000000000))};
            break;
        case 2:
            misdeed.name = "acknowledgement behind";
            // At 0 there is nothing lower to send, and lastAck - 1 would wrap round to the largest
            // value, so 0 is sent again.
            misdeed.packets = {wire::BuildAck(lastAck == 0 ? 0 : random.Between(0, lastAck - 1))};
            break;
        case 3:
            misdeed.name = "alert flood";
            // The count is drawn once, as the loop starts: mostly 1 to 20 alerts, now and then 100
            // to 400.
            for (uint32_t i = random.Chance(20) ? random.Between(100, 400) : random.Between(1, 20);
                 i > 0; --i) {
                misdeed.packets.push_back(wire::BuildAlert());
            }
            break;
        case 4: {
            misdeed.name = "word message of a wrong size";
            static const uint8_t kWordIds[] = {wire::kResume, wire::kAck, wire::kReject};
            const uint8_t id = kWordIds[random.Between(0, 2)];
            uint32_t size = random.Between(0, 7);
            // Steps over 4, the size of the one word these messages carry: 3 stays 3, 4 becomes 5
            // and 7 becomes 8. This also keeps a message with the resume id from being a valid
            // answer on a resume connection.
            size += size >= 4 ? 1 : 0;
            misdeed.packets = {wire::Frame(wire::kReconnectHeader, id, Filler(random, size))};
            break;
        }
        case 5: {
            misdeed.name = "handshake answer of a wrong size";
            uint32_t size = random.Between(0, 11);
            // The same step over 8: 7 stays, 8 becomes 9 and 11 becomes 12.
            size += size >= 8 ? 1 : 0;
            misdeed.packets = {
                wire::Frame(wire::kReconnectHeader, wire::kHandshake, Filler(random, size))};
            break;
        }
        default: {
            misdeed.name = "reconnect message of an unknown id";
            static const uint8_t kKnown[] = {wire::kAlert, wire::kHandshake, wire::kResume,
                                             wire::kAck, wire::kReject};
            uint8_t id;
            // Drawn again until the id is none of the known ones, so the message cannot turn out
            // to be a valid one by chance.
            do {
                id = static_cast<uint8_t>(random.Next());
            } while (std::find(std::begin(kKnown), std::end(kKnown), id) != std::end(kKnown));
            misdeed.packets = {
                wire::Frame(wire::kReconnectHeader, id, Filler(random, random.Between(0, 12)))};
            break;
        }
    }
    return misdeed;
}

uint8_t SimMisbehaviour::SomePlayer() {
    // Mostly a few ids, so that starts and ends meet each other.
    return static_cast<uint8_t>(random.Chance(80) ? random.Between(0, 12) : random.Next());
}

// Every misdeed from here is marked as a game packet, the malformed ones too, so that the host bot
// numbers and keeps it like the others.
Misdeed SimMisbehaviour::Game() {
    Misdeed misdeed;
    misdeed.game = true;
    const uint32_t roll = random.Between(0, 11);
    switch (roll) {
        case 0:
        case 1: {
            misdeed.name = "lag start";
            std::vector<uint8_t> ids;
            for (uint32_t i = random.Between(1, 4); i > 0; --i) {
                // The test for an empty list comes first: it guards the size() - 1 below, which
                // would wrap round.
                const bool again = !lagging.empty() && random.Chance(40);
                ids.push_back(again ? lagging[random.Between(0, lagging.size() - 1)]
                                    : SomePlayer());
            }
            // One packet may name a player twice, or name one from an earlier packet; the search
            // keeps each id in lagging once, so the list cannot grow past 256.
            for (uint8_t id : ids) {
                if (std::find(lagging.begin(), lagging.end(), id) == lagging.end()) {
                    lagging.push_back(id);
                }
            }
            misdeed.packets = {wire::BuildStartLag(ids)};
            break;
        }
        case 2:
            misdeed.name = "lag end";
            // The id stays in lagging after its end, so a later misdeed can end the same lag twice
            // or start it again.
            misdeed.packets = {
                wire::BuildStopLag(!lagging.empty() && random.Chance(50)
                                       ? lagging[random.Between(0, lagging.size() - 1)]
                                       : SomePlayer())};
            break;
        case 3: {
            // A screen for every player there can be: with one more, more
            // than a start of lag can name.
            misdeed.name = "lag start for every player";
            std::vector<uint8_t> ids;
            const uint32_t first = random.Between(0, 1);
            // The counter is wider than a byte, so that it can pass 255 and end the loop. Starting
            // at 0 the ids are 0 to 254, starting at 1 they are 1 to 255. They are not added to
            // lagging.
            for (uint32_t id = first; id < first + 255; ++id) {
                ids.push_back(static_cast<uint8_t>(id));
            }
            misdeed.packets = {wire::BuildStartLag(ids)};
            if (random.Chance(50)) {
                // Names the one id left out above: 255 when first is 0, and 0 when first is 1. It
                // needs a packet of its own, since the count is a single byte.
                misdeed.packets.push_back(
                    wire::BuildStartLag({static_cast<uint8_t>(255 * (1 - first))}));
            }
            break;
        }
        case 4:
        case 5:
            misdeed.name = "time-slot extra";
            misdeed.packets = {wire::BuildTimeSlotExtra()};
            break;
        case 6:
            misdeed.name = "slot answer short of its fixed part";
            // The table's length alone takes two bytes, so none or one cannot hold it.
            misdeed.packets = {wire::Frame(wire::kGameHeader, wire::kJoinAccepted,
                                           Filler(random, random.Between(0, 1)))};
            break;
        case 7: {
            misdeed.name = "slot answer short of its slot table";
            // The first two bytes announce a table of 1 to 40 bytes. At most that many follow, so
            // nothing ever comes after the table.
            const uint16_t table = static_cast<uint16_t>(random.Between(1, 40));
            ByteArray payload = wire::LE16(table);
            const ByteArray rest = Filler(random, random.Between(0, table));
            payload.insert(payload.end(), rest.begin(), rest.end());
            misdeed.packets = {wire::Frame(wire::kGameHeader, wire::kJoinAccepted, payload)};
            break;
        }
        case 8:
            misdeed.name = "lag start short of its count";
            // An empty payload lacks even the count byte.
            misdeed.packets = {wire::Frame(wire::kGameHeader, wire::kStartLag, {})};
            break;
        case 9: {
            misdeed.name = "lag start not matching its count";
            const uint8_t count = static_cast<uint8_t>(random.Between(0, 5));
            uint32_t size = random.Between(0, 30);
            // An entry takes 5 bytes, so a size that would fit the count is raised by one: for a
            // count of 2, 10 becomes 11, and for a count of 0, 0 becomes 1.
            size += size == 5u * count ? 1 : 0;
            ByteArray payload{count};
            const ByteArray rest = Filler(random, size);
            payload.insert(payload.end(), rest.begin(), rest.end());
            misdeed.packets = {wire::Frame(wire::kGameHeader, wire::kStartLag, payload)};
            break;
        }
        case 11: {
            // One the relay passes on without a look.
            misdeed.name = "game message of another id";
            static const uint8_t kRead[] = {
                wire::kJoinAccepted, wire::kGameStarted, wire::kTimeSlot,     wire::kChatFromHost,
                wire::kStartLag,     wire::kStopLag,     wire::kTimeSlotExtra};
            uint8_t id;
            // Drawn again until the id is none of those listed, or the packet could be one that
            // the relay does read.
            do {
                id = static_cast<uint8_t>(random.Next());
            } while (std::find(std::begin(kRead), std::end(kRead), id) != std::end(kRead));
            misdeed.packets = {
                wire::Frame(wire::kGameHeader, id, Filler(random, random.Between(0, 12)))};
            break;
        }
        // Reached by roll 10, the one value that has no case of its own.
        default: {
            misdeed.name = "lag end of a wrong size";
            uint32_t size = random.Between(0, 9);
            // Steps over 5: 4 stays, 5 becomes 6 and 9 becomes 10.
            size += size >= 5 ? 1 : 0;
            misdeed.packets = {
                wire::Frame(wire::kGameHeader, wire::kStopLag, Filler(random, size))};
            break;
        }
    }
    return misdeed;
}

// Both forms break the framing itself, not the content of a message: either the first byte is no
// known header, or the length cannot be true.
Misdeed SimMisbehaviour::Garbage() {
    Misdeed misdeed;
    misdeed.badFrame = true;
    ByteArray bytes;
    if (random.Chance(50)) {
        misdeed.name = "garbage: a bad header byte";
        uint8_t header;
        do {
            header = static_cast<uint8_t>(random.Next());
        } while (header == wire::kGameHeader || header == wire::kReconnectHeader);
        // The length field says 8 and 8 bytes are sent, so the header byte is the only thing
        // wrong.
        bytes = {header, static_cast<uint8_t>(random.Next()), 8, 0, 0, 0, 0, 0};
    } else {
        misdeed.name = "garbage: a length below the header's";
        // The header is four bytes long and the length counts it, so 0 to 3 is impossible. A
        // reader that trusted a length of 0 would never move on.
        bytes = {random.Chance(50) ? wire::kGameHeader : wire::kReconnectHeader,
                 static_cast<uint8_t>(random.Next()), static_cast<uint8_t>(random.Between(0, 3)),
                 0};
    }
    misdeed.packets = {bytes};
    return misdeed;
}
