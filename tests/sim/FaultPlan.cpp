/*
 * Draws a random plan of faults and settings for a simulated run from one seed, and turns plans
 * into one line of text and back. FromSeed fills the basic settings first, then the faults, then
 * calls DrawLocalWorld and DrawHostBotWorld, which need the interval and length already set; last
 * it sorts the faults by time. ToText and Parse share the name table, HasLength and the seconds
 * format, so a change on one side needs its match on the other. The order of draws is part of what
 * a seed means: adding, removing or moving one can change the plans of existing seeds.
 */
#include "FaultPlan.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "SimRandom.h"

namespace {

struct KindName {
    PlanFaultKind kind;
    const char* name;
};

// Read both ways, by DescribePlanFault and ParsePlanFault. A kind left out is written without a
// name, and its text is then refused on parsing.
const KindName kKindNames[] = {
    {PlanFaultKind::kClose, "close"},
    {PlanFaultKind::kReset, "rst"},
    {PlanFaultKind::kSilence, "silence"},
    {PlanFaultKind::kRefuseResume, "refuse-resume"},
    {PlanFaultKind::kDropResume, "drop-resume"},
    {PlanFaultKind::kHangResume, "hang-resume"},
    {PlanFaultKind::kReject, "reject"},
    {PlanFaultKind::kAnswerClose, "answer-close"},
    {PlanFaultKind::kReplayCut, "replay-cut"},
    {PlanFaultKind::kAfterResume, "after-resume"},
    {PlanFaultKind::kLag, "lag"},
    {PlanFaultKind::kAlert, "alert"},
    {PlanFaultKind::kGameLeave, "game-leave"},
    {PlanFaultKind::kGameDrop, "game-drop"},
    {PlanFaultKind::kStray, "stray"},
    {PlanFaultKind::kSecondGame, "second-game"},
    {PlanFaultKind::kGameGarbage, "game-garbage"},
    {PlanFaultKind::kStallBot, "stall-bot"},
};

// Tells which kinds carry a length in their text. A kind that uses lengthMs but is not listed here
// would lose it between ToText and Parse.
bool HasLength(PlanFaultKind kind) {
    switch (kind) {
        case PlanFaultKind::kSilence:
        case PlanFaultKind::kRefuseResume:
        case PlanFaultKind::kDropResume:
        case PlanFaultKind::kHangResume:
        case PlanFaultKind::kAfterResume:
        case PlanFaultKind::kLag:
        case PlanFaultKind::kStallBot:
            return true;
        default:
            return false;
    }
}

// Writes milliseconds as seconds without trailing zeros: 12050 becomes 12.05 and 3000 becomes 3.
std::string Seconds(uint32_t ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        // Adding 1000 keeps the leading zeros: 50 becomes 1050, and dropping the first digit
        // leaves 050, which the loop trims to 05.
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (!fraction.empty() && fraction.back() == '0') {
            fraction.pop_back();
        }
        text += "." + fraction;
    }
    return text;
}

// Reads what Seconds writes, with at most three digits after the dot. A dot with nothing after it
// passes, one with nothing before it does not, and *ms keeps its value on failure.
bool ParseSeconds(const std::string& text, uint32_t* ms) {
    if (text.empty()) {
        return false;
    }
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Checked before stoul, which throws on text that holds no number. A second dot ends up in the
    // fraction and fails the digit test.
    if (whole.empty() || fraction.size() > 3 ||
        whole.find_first_not_of("0123456789") != std::string::npos ||
        fraction.find_first_not_of("0123456789") != std::string::npos || whole.size() > 7) {
        return false;
    }
    // Pads on the right, so that .5 counts as 500 ms and not 5.
    fraction.resize(3, '0');
    *ms = static_cast<uint32_t>(std::stoul(whole) * 1000 + std::stoul(fraction));
    return true;
}

// Empty parts in the middle are kept, but a separator at the very end adds none, and empty text
// gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

uint32_t PickSilenceSeconds(SimRandom& random) {
    // Around each limit the relay has: acknowledgements (10), silence (15),
    // connect (10), the outage minute and the protection window.
    static const uint32_t kChoices[] = {2, 9, 10, 14, 15, 16, 25, 59, 60, 61, 125, 185, 250};
    return kChoices[random.Between(0, sizeof kChoices / sizeof kChoices[0] - 1)];
}

// The limits add up, so a kind's share is the distance from the limit before: 22 in 100 for a
// close, 14 for a reset, 10 for a silence. A roll of 50 passes 22, 36 and 46 and lands on
// refuse-resume. Strays, second games, garbage and bot stalls are drawn elsewhere.
PlanFault RandomFault(SimRandom& random, uint32_t atMs) {
    PlanFault fault;
    fault.atMs = atMs;
    const uint32_t roll = random.Between(0, 99);
    if (roll < 22) {
        fault.kind = PlanFaultKind::kClose;
    } else if (roll < 36) {
        fault.kind = PlanFaultKind::kReset;
    } else if (roll < 46) {
        fault.kind = PlanFaultKind::kSilence;
        // Adds part of a second, so a pick of 14 stays just under the 15-second limit and a pick
        // of 15 lands on or past it.
        fault.lengthMs = PickSilenceSeconds(random) * 1000 + random.Between(0, 999);
    } else if (roll < 53) {
        fault.kind = PlanFaultKind::kRefuseResume;
        // Some outlast the protection window: the outage timer runs out and
        // attempts go on after it.
        fault.lengthMs =
            random.Chance(25) ? random.Between(60000, 250000) : random.Between(500, 45000);
    } else if (roll < 60) {
        fault.kind = PlanFaultKind::kDropResume;
        fault.lengthMs = random.Between(500, 45000);
        // Needs the modes of ResumeDropMode to be numbered 0 to 2, in the order of the words in
        // DescribePlanFault.
        fault.dropMode = static_cast<ResumeDropMode>(random.Between(0, 2));
    } else if (roll < 65) {
        fault.kind = PlanFaultKind::kHangResume;
        fault.lengthMs = random.Between(1000, 40000);
    } else if (roll < 68) {
        fault.kind = PlanFaultKind::kReject;
    } else if (roll < 74) {
        fault.kind = PlanFaultKind::kAnswerClose;
    } else if (roll < 80) {
        fault.kind = PlanFaultKind::kReplayCut;
        fault.count = random.Between(0, 6);
    } else if (roll < 87) {
        fault.kind = PlanFaultKind::kAfterResume;
        fault.lengthMs = random.Between(0, 3000);
    } else if (roll < 93) {
        fault.kind = PlanFaultKind::kLag;
        fault.lengthMs = random.Between(200, 12000);
    } else if (roll < 96) {
        fault.kind = PlanFaultKind::kAlert;
    } else if (roll < 98) {
        fault.kind = PlanFaultKind::kGameLeave;
    } else {
        fault.kind = PlanFaultKind::kGameDrop;
    }
    return fault;
}

// The game's machine around the game, from a stream of its own so that the
// draws above stay as they were: redirects that never arrive, more than the
// proxy's list holds, strays, a second game, a game that sends garbage.
void DrawLocalWorld(uint64_t seed, FaultPlan* plan) {
    // The constant must differ from the one in DrawHostBotWorld, or both would draw from the same
    // stream.
    SimRandom random(seed ^ 0x6C6F63616C776Full);
    if (random.Chance(30)) {
        plan->decoysBefore = random.Between(1, 10);
    }
    if (random.Chance(25)) {
        // Now and then enough to push the game's own off the list.
        plan->decoysAfter = random.Chance(10) ? random.Between(8, 10) : random.Between(1, 7);
    }
    plan->sameEnd = random.Chance(15);
    // Same start as for the faults in FromSeed. A run lasts at least 20000 ms and firstMs is at
    // most 3500, so max only keeps the range in order should those draws change.
    const uint32_t firstMs = plan->intervalMs + 1500;
    const uint32_t lastMs = std::max(firstMs, plan->lengthMs);
    if (random.Chance(20)) {
        // In bursts, so that the later ones wait for the held-back line.
        const uint32_t count = random.Between(1, 6);
        uint32_t atMs = random.Between(firstMs, lastMs);
        for (uint32_t i = 0; i < count; ++i) {
            PlanFault fault;
            fault.kind = PlanFaultKind::kStray;
            fault.atMs = atMs;
            plan->faults.push_back(fault);
            // Half of the time the next stray follows within 12 seconds, otherwise it falls
            // anywhere in the run. A chain of close ones can go past lastMs.
            atMs = random.Chance(50) ? atMs + random.Between(0, 12000)
                                     : random.Between(firstMs, lastMs);
        }
    }
    if (random.Chance(10)) {
        PlanFault fault;
        fault.kind = PlanFaultKind::kSecondGame;
        fault.atMs = random.Between(firstMs, lastMs);
        plan->faults.push_back(fault);
    }
    if (random.Chance(4)) {
        PlanFault fault;
        fault.kind = PlanFaultKind::kGameGarbage;
        fault.atMs = random.Between(firstMs, lastMs);
        fault.count = random.Between(0, 1);
        plan->faults.push_back(fault);
    }
    plan->gameInBackground = random.Chance(25);
    if (random.Chance(3)) {
        plan->firstConnect = random.Between(1, 2);
    }
}

// The host bot's side beyond the fault words, from a stream of its own: one
// that offers no reconnect, a small window on its link, and pauses in its
// reading that fill it.
void DrawHostBotWorld(uint64_t seed, FaultPlan* plan) {
    SimRandom random(seed ^ 0x686F7374626F74ull);
    if (random.Chance(6)) {
        plan->noReconnect = random.Between(1, 2);
    }
    if (random.Chance(15)) {
        plan->windowBytes = random.Between(256, 8192);
    }
    plan->lobbyAlert = random.Chance(15);
    // The window must be drawn before this: stalls get odds of 60 with a small one and 10 without.
    if (random.Chance(plan->windowBytes != 0 ? 60 : 10)) {
        const uint32_t firstMs = plan->intervalMs + 1500;
        for (uint32_t i = random.Between(1, 3); i > 0; --i) {
            PlanFault fault;
            fault.kind = PlanFaultKind::kStallBot;
            fault.atMs = random.Between(firstMs, std::max(firstMs, plan->lengthMs));
            fault.lengthMs = random.Between(500, 40000);
            plan->faults.push_back(fault);
        }
    }
}

}  // namespace

FaultPlan FaultPlan::FromSeed(uint64_t seed) {
    SimRandom random(seed);
    FaultPlan plan;
    plan.stepSeed = random.Next();
    plan.emptySlotLimit = static_cast<uint8_t>(random.Between(0, 3));
    static const uint32_t kIntervals[] = {100, 250, 500, 1000, 2000};
    plan.intervalMs = kIntervals[random.Between(0, 4)];
    plan.lobbyMs = random.Between(0, 3000);
    plan.ackPeriodMs = random.Between(1000, 12000);
    plan.playWhileAway = random.Chance(70);
    plan.giveUpSeconds = random.Between(0, 30);
    plan.lengthMs = random.Between(20, 400) * 1000;
    // Faults start once protection is surely armed: a break before that
    // ends the relay by design and tells nothing.
    const uint32_t firstMs = plan.intervalMs + 1500;
    uint32_t faultCount = random.Between(0, 6);
    if (random.Chance(15)) {
        // More breaks than the resume limit.
        faultCount = random.Between(6, 10);
    }
    uint32_t lastMs = firstMs;
    for (uint32_t i = 0; i < faultCount; ++i) {
        uint32_t atMs = random.Between(firstMs, std::max(firstMs, plan.lengthMs));
        // The test on i comes first, so nothing is drawn here for the first fault. For a later one
        // the time drawn above may be thrown away, and the new time can lie past lengthMs.
        if (i > 0 && random.Chance(35)) {
            // Close to the one before, so that faults overlap.
            atMs = lastMs + random.Between(0, 4000);
        }
        const PlanFault fault = RandomFault(random, atMs);
        plan.faults.push_back(fault);
        lastMs = atMs;
        const bool waitsForResume =
            fault.kind == PlanFaultKind::kAnswerClose || fault.kind == PlanFaultKind::kReplayCut ||
            fault.kind == PlanFaultKind::kAfterResume || fault.kind == PlanFaultKind::kReject;
        // The trigger is extra to faultCount, so ten drawn faults can become as many as twenty.
        if (waitsForResume && random.Chance(75)) {
            // A break soon after, so that a resume meets the fault.
            PlanFault trigger;
            trigger.atMs = atMs + random.Between(0, 2000);
            trigger.kind = random.Chance(50) ? PlanFaultKind::kClose : PlanFaultKind::kReset;
            plan.faults.push_back(trigger);
        }
    }
    if (random.Chance(20)) {
        // The wrap comes somewhere in the run, mostly amid its faults.
        plan.clockStartMs = 0xFFFFFFFFu - random.Between(0, plan.lengthMs + 60000);
    }
    // Drawn last, so that every other choice of a seed stays as it was.
    if (random.Chance(20)) {
        // Setting the lowest bit keeps the seed from being 0, the value that ToText leaves out as
        // unset.
        plan.misbehaviourSeed = random.Next() | 1;
    }
    DrawLocalWorld(seed, &plan);
    DrawHostBotWorld(seed, &plan);
    // Stable, so that a trigger drawn with a delay of 0 stays behind the fault it is for, and
    // faults of equal time keep their order through ToText and Parse.
    std::stable_sort(plan.faults.begin(), plan.faults.end(),
                     [](const PlanFault& a, const PlanFault& b) { return a.atMs < b.atMs; });
    return plan;
}

// Writes time, name and then what the kind needs, joined by colons: a drop-resume at 12050 ms
// lasting 3000 ms with a reset is 12.05:drop-resume:3:rst.
std::string DescribePlanFault(const PlanFault& fault) {
    std::string text = Seconds(fault.atMs) + ":";
    for (const KindName& entry : kKindNames) {
        if (entry.kind == fault.kind) {
            text += entry.name;
        }
    }
    if (HasLength(fault.kind)) {
        text += ":" + Seconds(fault.lengthMs);
    }
    if (fault.kind == PlanFaultKind::kDropResume) {
        static const char* const kModes[] = {"close", "rst", "read"};
        text += std::string(":") + kModes[static_cast<int>(fault.dropMode)];
    }
    if (fault.kind == PlanFaultKind::kReplayCut) {
        text += ":" + std::to_string(fault.count);
    }
    if (fault.kind == PlanFaultKind::kGameGarbage) {
        text += fault.count == 0 ? ":header" : ":length";
    }
    return text;
}

// Fills *fault as it reads, so after a false return it may be half written; Parse passes a fresh
// one and drops it then.
bool ParsePlanFault(const std::string& text, PlanFault* fault) {
    const std::vector<std::string> parts = Split(text, ':');
    if (parts.size() < 2 || !ParseSeconds(parts[0], &fault->atMs)) {
        return false;
    }
    bool known = false;
    for (const KindName& entry : kKindNames) {
        if (parts[1] == entry.name) {
            fault->kind = entry.kind;
            known = true;
        }
    }
    if (!known) {
        return false;
    }
    // Time and name make two parts. What else the kind takes raises this, and the last line
    // refuses text with parts too many, such as 5:close:3.
    std::size_t expected = 2;
    if (HasLength(fault->kind)) {
        if (parts.size() < 3 || !ParseSeconds(parts[2], &fault->lengthMs)) {
            return false;
        }
        expected = 3;
    }
    if (fault->kind == PlanFaultKind::kDropResume) {
        if (parts.size() < 4) {
            return false;
        }
        if (parts[3] == "close") {
            fault->dropMode = ResumeDropMode::kClose;
        } else if (parts[3] == "rst") {
            fault->dropMode = ResumeDropMode::kReset;
        } else if (parts[3] == "read") {
            fault->dropMode = ResumeDropMode::kAfterRequest;
        } else {
            return false;
        }
        expected = 4;
    }
    if (fault->kind == PlanFaultKind::kReplayCut) {
        // Six digits at most, so stoul cannot overflow and the value fits 32 bits.
        if (parts.size() < 3 || parts[2].empty() ||
            parts[2].find_first_not_of("0123456789") != std::string::npos || parts[2].size() > 6) {
            return false;
        }
        fault->count = static_cast<uint32_t>(std::stoul(parts[2]));
        expected = 3;
    }
    if (fault->kind == PlanFaultKind::kGameGarbage) {
        if (parts.size() < 3 || (parts[2] != "header" && parts[2] != "length")) {
            return false;
        }
        fault->count = parts[2] == "header" ? 0 : 1;
        expected = 3;
    }
    return parts.size() == expected;
}

std::string FaultPlan::ToText() const {
    std::ostringstream text;
    // Without the cast to unsigned, a uint8_t would be written as a character.
    text << "steps-seed=" << stepSeed << " slots=" << unsigned(emptySlotLimit)
         << " interval=" << intervalMs << " lobby=" << lobbyMs << " ack=" << ackPeriodMs
         << " away=" << (playWhileAway ? 1 : 0) << " give-up=" << giveUpSeconds
         << " length=" << Seconds(lengthMs) << " step-limit=" << stepLimit;
    // Compared with a fresh plan because that is what Parse starts from: a word left out must mean
    // the default. The conditions below need 0 or false to be the default in the same way.
    if (clockStartMs != FaultPlan().clockStartMs) {
        text << " clock=" << clockStartMs;
    }
    if (misbehaviourSeed != 0) {
        text << " misbehave=" << misbehaviourSeed;
    }
    if (decoysBefore != 0) {
        text << " decoys-before=" << decoysBefore;
    }
    if (decoysAfter != 0) {
        text << " decoys-after=" << decoysAfter;
    }
    if (sameEnd) {
        text << " same-end=1";
    }
    if (gameInBackground) {
        text << " background=1";
    }
    if (firstConnect != 0) {
        text << " first-connect=" << firstConnect;
    }
    if (noReconnect != 0) {
        text << " no-reconnect=" << noReconnect;
    }
    if (windowBytes != 0) {
        text << " window=" << windowBytes;
    }
    if (lobbyAlert) {
        text << " lobby-alert=1";
    }
    // Fault words hold no equals sign, which is how Parse tells them from settings.
    for (const PlanFault& fault : faults) {
        text << " " << DescribePlanFault(fault);
    }
    return text.str();
}

// Works on a plan of its own and copies it out at the end, so *plan is untouched when a word is
// refused. Words may come in any order, a repeated setting takes its last value, and empty text
// gives a default plan.
bool FaultPlan::Parse(const std::string& text, FaultPlan* plan) {
    FaultPlan parsed;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            PlanFault fault;
            if (!ParsePlanFault(word, &fault)) {
                return false;
            }
            parsed.faults.push_back(fault);
            continue;
        }
        const std::string key = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        // Lets a dot through because length may have one; the other settings refuse it further
        // down. Signs fail here, so strtoull never sees a minus, which it would accept.
        if (value.empty() || value.find_first_not_of("0123456789.") != std::string::npos) {
            return false;
        }
        if (key == "length") {
            if (!ParseSeconds(value, &parsed.lengthMs)) {
                return false;
            }
            continue;
        }
        if (value.find('.') != std::string::npos || value.size() > 20) {
            return false;
        }
        const uint64_t number = std::strtoull(value.c_str(), nullptr, 10);
        // The ranges are part of the conditions, so a known key with a number out of range matches
        // no branch and ends in the same refusal as an unknown key: slots=256 returns false.
        if (key == "steps-seed") {
            parsed.stepSeed = number;
        } else if (key == "slots" && number <= 255) {
            parsed.emptySlotLimit = static_cast<uint8_t>(number);
        } else if (key == "interval" && number >= 1 && number <= 65535) {
            parsed.intervalMs = static_cast<uint32_t>(number);
        } else if (key == "lobby" && number <= 600000) {
            parsed.lobbyMs = static_cast<uint32_t>(number);
        } else if (key == "ack" && number >= 1 && number <= 600000) {
            parsed.ackPeriodMs = static_cast<uint32_t>(number);
        } else if (key == "away" && number <= 1) {
            parsed.playWhileAway = number == 1;
        } else if (key == "give-up" && number <= 100000) {
            parsed.giveUpSeconds = static_cast<uint32_t>(number);
        } else if (key == "step-limit" && number <= 100000000) {
            parsed.stepLimit = static_cast<uint32_t>(number);
        } else if (key == "clock" && number <= 0xFFFFFFFFu) {
            parsed.clockStartMs = static_cast<uint32_t>(number);
        } else if (key == "misbehave") {
            parsed.misbehaviourSeed = number;
        } else if (key == "decoys-before" && number <= 100) {
            parsed.decoysBefore = static_cast<uint32_t>(number);
        } else if (key == "decoys-after" && number <= 100) {
            parsed.decoysAfter = static_cast<uint32_t>(number);
        } else if (key == "same-end" && number <= 1) {
            parsed.sameEnd = number == 1;
        } else if (key == "background" && number <= 1) {
            parsed.gameInBackground = number == 1;
        } else if (key == "first-connect" && number <= 2) {
            parsed.firstConnect = static_cast<uint32_t>(number);
        } else if (key == "no-reconnect" && number <= 2) {
            parsed.noReconnect = static_cast<uint32_t>(number);
        } else if (key == "window" && number >= 1 && number <= 16777216) {
            // window=0 is refused: 0 stands for no window set, and ToText leaves the word out.
            parsed.windowBytes = static_cast<uint32_t>(number);
        } else if (key == "lobby-alert" && number <= 1) {
            parsed.lobbyAlert = number == 1;
        } else {
            return false;
        }
    }
    std::stable_sort(parsed.faults.begin(), parsed.faults.end(),
                     [](const PlanFault& a, const PlanFault& b) { return a.atMs < b.atMs; });
    *plan = parsed;
    return true;
}

// Counts from the plan alone, without knowing what state the run will be in when a fault comes. A
// close, a 9-second silence, a 16-second silence and an alert give 2.
uint32_t FaultPlan::PlannedBreaks() const {
    uint32_t breaks = 0;
    for (const PlanFault& fault : faults) {
        switch (fault.kind) {
            case PlanFaultKind::kClose:
            case PlanFaultKind::kReset:
            case PlanFaultKind::kAnswerClose:
            case PlanFaultKind::kReplayCut:
            case PlanFaultKind::kAfterResume:
                ++breaks;
                break;
            case PlanFaultKind::kSilence:
                // 15000 counts and 14999 does not; a longer silence is still one break, even at
                // 250 seconds.
                breaks += fault.lengthMs >= 15000 ? 1 : 0;
                break;
            default:
                break;
        }
    }
    return breaks;
}
