/*
 * Translates faults between their text form and Fault, and keeps a time-ordered list from which
 * due faults are taken. Two tables tie the enum values to their words, and parsing and describing
 * both go through them, so the words read and written agree. Explicit and random faults enter the
 * list the same way, through Add, and TakeDue cuts the due ones off its front.
 */
#include "hostbot-sim/CFaultSchedule.h"

#include <algorithm>
#include <iterator>

#include "sim-common/COptionParser.h"

namespace {

struct KindName {
    FaultKind kind;
    const char* name;
    bool hasLength;
};

// hasLength decides both how many fields ParseFault demands and whether DescribeFault prints a
// length. A new kind needs a row here, or it cannot be parsed and is described as the first row.
const KindName kKinds[] = {
    {FaultKind::kClose, "close", false},
    {FaultKind::kReset, "rst", false},
    {FaultKind::kSilence, "silence", true},
    {FaultKind::kRefuseResume, "refuse-resume", true},
    {FaultKind::kDropResume, "drop-resume", true},
    {FaultKind::kReject, "reject", false},
    {FaultKind::kLag, "lag", true},
    {FaultKind::kAlert, "alert", false},
};

struct DropModeName {
    DropMode mode;
    const char* name;
};

const DropModeName kDropModes[] = {
    {DropMode::kClose, "close"},
    {DropMode::kReset, "rst"},
    {DropMode::kAfterRequest, "read"},
};

// Keeps empty fields, so "5::x" gives three, and returns at least one field for any text.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        // With no colon left, npos goes in as the length and takes the rest of the text.
        fields.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
        if (colon == std::string::npos) {
            return fields;
        }
        start = colon + 1;
    }
}

const KindName& Describe(FaultKind kind) {
    for (const KindName& entry : kKinds) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    // Not reached while each FaultKind has its row; it gives the function a result on every path.
    return kKinds[0];
}

// Sixteen seconds: one more than the proxy's silence limit, so it reconnects.
constexpr uint32_t kRandomSilenceMs = 16000;
constexpr uint32_t kRandomLagMs = 3000;
// Long enough for one refused connect attempt; the close right after it
// makes the proxy try.
constexpr uint32_t kRandomRefusalMs = 12000;
// Used after drop-resume too: the resume port is already misbehaving when the link closes.
constexpr uint32_t kCloseAfterRefusalMs = 500;
// Drops the proxy's first attempt; its next, ten seconds later, resumes.
constexpr uint32_t kRandomDropMs = 8000;

}  // namespace

// Works on a local Fault and copies it out at the end, so a false return leaves *fault untouched.
bool ParseFault(const std::string& text, Fault* fault) {
    const std::vector<std::string> fields = SplitFields(text);
    Fault parsed;
    if (fields.size() < 2 || !ParseSeconds(fields[0], &parsed.atMs)) {
        return false;
    }
    for (const KindName& entry : kKinds) {
        if (fields[1] != entry.name) {
            continue;
        }
        parsed.kind = entry.kind;
        const bool hasMode = entry.kind == FaultKind::kDropResume;
        // "5:close" needs 2 fields, "12.5:silence:16" 3 and "3:drop-resume:30:rst" 4. The exact
        // count also guarantees that fields[2] and fields[3] exist where they are read below.
        const std::size_t expected = 2 + (entry.hasLength ? 1 : 0) + (hasMode ? 1 : 0);
        if (fields.size() != expected) {
            return false;
        }
        if (entry.hasLength &&
            (!ParseSeconds(fields[2], &parsed.lengthMs) || parsed.lengthMs == 0)) {
            return false;
        }
        if (hasMode) {
            const auto mode =
                std::find_if(std::begin(kDropModes), std::end(kDropModes),
                             [&](const DropModeName& m) { return fields[3] == m.name; });
            if (mode == std::end(kDropModes)) {
                return false;
            }
            parsed.dropMode = mode->mode;
        }
        *fault = parsed;
        return true;
    }
    return false;
}

std::string DescribeFault(const Fault& fault) {
    const KindName& entry = Describe(fault.kind);
    std::string text = SecondsText(fault.atMs) + ":" + entry.name;
    if (entry.hasLength) {
        text += ":" + SecondsText(fault.lengthMs);
    }
    if (fault.kind == FaultKind::kDropResume) {
        for (const DropModeName& mode : kDropModes) {
            if (mode.mode == fault.dropMode) {
                text += std::string(":") + mode.name;
            }
        }
    }
    return text;
}

void CFaultSchedule::Add(const Fault& fault) {
    // Finds the first fault that is strictly later, so one added at 500 to a list of 500 and 900
    // lands between them, behind its equal.
    const auto later = std::upper_bound(
        faults.begin(), faults.end(), fault.atMs,
        [](uint32_t atMs, const Fault& scheduled) { return atMs < scheduled.atMs; });
    faults.insert(later, fault);
}

// Remainders of the raw generator are used because the C++ standard fixes the numbers of mt19937
// but not those of its distributions. The order of the draws (time, kind, drop mode) is part of
// the result: changing it changes the schedule of a given seed.
void CFaultSchedule::AddRandom(uint32_t count, uint32_t spanMs, std::mt19937& random) {
    if (count == 0) {
        return;
    }
    // 3 faults over 60000 ms give parts of 20000, with faults starting in 0-9999, 20000-29999 and
    // 40000-49999. Parts under 2 ms skip the draw below, which would otherwise divide by zero.
    const uint32_t part = spanMs / count;
    for (uint32_t i = 0; i < count; ++i) {
        // In the first half of its part, so the outage it causes is over
        // before the next part's fault.
        const uint32_t at = i * part + (part / 2 == 0 ? 0 : random() % (part / 2));
        // Cases 3 and 4 add two entries each, so the list can grow by more than count.
        switch (random() % 7) {
            case 0:
                Add({at, FaultKind::kClose, 0});
                break;
            case 1:
                Add({at, FaultKind::kReset, 0});
                break;
            case 2:
                Add({at, FaultKind::kSilence, kRandomSilenceMs});
                break;
            case 3:
                Add({at, FaultKind::kRefuseResume, kRandomRefusalMs});
                Add({at + kCloseAfterRefusalMs, FaultKind::kClose, 0});
                break;
            case 4: {
                const DropMode modes[] = {DropMode::kClose, DropMode::kReset,
                                          DropMode::kAfterRequest};
                Add({at, FaultKind::kDropResume, kRandomDropMs, modes[random() % 3]});
                Add({at + kCloseAfterRefusalMs, FaultKind::kClose, 0});
                break;
            }
            case 5:
                Add({at, FaultKind::kLag, kRandomLagMs});
                break;
            default:
                Add({at, FaultKind::kAlert, 0});
                break;
        }
    }
}

// The list is sorted, so the walk stops at the first fault still to come. With faults at 100, 500
// and 900, a call at 600 returns two and leaves the third; a late call returns everything overdue
// at once.
std::vector<Fault> CFaultSchedule::TakeDue(uint32_t elapsedMs) {
    std::vector<Fault> due;
    auto end = faults.begin();
    while (end != faults.end() && end->atMs <= elapsedMs) {
        due.push_back(*end);
        ++end;
    }
    faults.erase(faults.begin(), end);
    return due;
}
