// The misdeeds of a host bot that misbehaves: any message at any moment and
// in any state of the link, drawn from a random stream of its own, so that a
// plan without misbehaviour runs exactly as it would without this class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimRandom.h"
#include "util/ByteArray.h"

struct Misdeed {
    std::string name;
    // Sent in order, back to back.
    std::vector<ByteArray> packets;
    // W3GS packets, numbered and kept by the host bot like its game's own.
    bool game = false;
    // Bytes no reader can cut into packets: the relay may end on them.
    bool badFrame = false;
    // A reject: the relay may end on it.
    bool reject = false;
};

class SimMisbehaviour {
public:
    // Seed 0: a host bot that behaves.
    explicit SimMisbehaviour(uint64_t seed);

    bool Active() const { return active; }
    // Whether the host bot misbehaves on its link in this step, and how.
    // receivedCount: the game's packets it has; lastAck: the last count it
    // acknowledged.
    bool OnLink(uint32_t receivedCount, uint32_t lastAck, Misdeed* misdeed);
    // In the lobby, now and then, a host bot that may end the relay rejects
    // the player before the game starts.
    bool InLobby(Misdeed* misdeed);
    // The same on a resume connection that waits for its answer: nothing
    // there may be a resume answer or a game packet, which the relay would
    // rightly take.
    bool OnResumeLink(uint32_t receivedCount, uint32_t lastAck, Misdeed* misdeed);
    // Now and then copies of the resume answer at the front of batch, put
    // among the replay behind it; the number of copies.
    uint32_t RepeatAnswer(std::vector<ByteArray>* batch);

private:
    Misdeed Reconnect(uint32_t receivedCount, uint32_t lastAck);
    Misdeed Game();
    Misdeed Garbage();
    uint32_t RejectReason();
    uint8_t SomePlayer();

    bool active;
    SimRandom random;
    // The lobby's draws, apart: the misdeeds of the game stay as they were.
    SimRandom lobbyRandom;
    // Whether this host bot sends what ends the relay (rejects, garbage):
    // in some runs only, so that most go on misbehaving to their end.
    bool mayEnd;
    // Players this host bot has put under a lag screen, truly or not.
    std::vector<uint8_t> lagging;
};
