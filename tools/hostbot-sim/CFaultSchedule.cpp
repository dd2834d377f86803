#include "hostbot-sim/CFaultSchedule.h"

#include <algorithm>

#include "sim-common/COptionParser.h"

namespace {

struct KindName {
    FaultKind kind;
    const char* name;
    bool hasLength;
};

const KindName kKinds[] = {
    {FaultKind::kClose, "close", false},    {FaultKind::kReset, "rst", false},
    {FaultKind::kSilence, "silence", true}, {FaultKind::kRefuseResume, "refuse-resume", true},
    {FaultKind::kReject, "reject", false},  {FaultKind::kLag, "lag", true},
    {FaultKind::kAlert, "alert", false},
};

const KindName& Describe(FaultKind kind) {
    for (const KindName& entry : kKinds) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return kKinds[0];
}

// Sixteen seconds: one more than the proxy's silence limit, so it reconnects.
constexpr uint32_t kRandomSilenceMs = 16000;
constexpr uint32_t kRandomLagMs = 3000;
// Long enough for one refused connect attempt; the close right after it
// makes the proxy try.
constexpr uint32_t kRandomRefusalMs = 12000;
constexpr uint32_t kCloseAfterRefusalMs = 500;

}  // namespace

bool ParseFault(const std::string& text, Fault* fault) {
    const std::size_t first = text.find(':');
    if (first == std::string::npos) {
        return false;
    }
    const std::size_t second = text.find(':', first + 1);
    const std::string name = text.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    Fault parsed;
    if (!ParseSeconds(text.substr(0, first), &parsed.atMs)) {
        return false;
    }
    for (const KindName& entry : kKinds) {
        if (name != entry.name) {
            continue;
        }
        parsed.kind = entry.kind;
        if (entry.hasLength != (second != std::string::npos)) {
            return false;
        }
        if (entry.hasLength &&
            (!ParseSeconds(text.substr(second + 1), &parsed.lengthMs) || parsed.lengthMs == 0)) {
            return false;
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
    return text;
}

void CFaultSchedule::Add(const Fault& fault) {
    const auto later = std::upper_bound(
        faults.begin(), faults.end(), fault.atMs,
        [](uint32_t atMs, const Fault& scheduled) { return atMs < scheduled.atMs; });
    faults.insert(later, fault);
}

void CFaultSchedule::AddRandom(uint32_t count, uint32_t spanMs, std::mt19937& random) {
    if (count == 0) {
        return;
    }
    const uint32_t part = spanMs / count;
    for (uint32_t i = 0; i < count; ++i) {
        // In the first half of its part, so the outage it causes is over
        // before the next part's fault.
        const uint32_t at = i * part + (part / 2 == 0 ? 0 : random() % (part / 2));
        switch (random() % 6) {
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
            case 4:
                Add({at, FaultKind::kLag, kRandomLagMs});
                break;
            default:
                Add({at, FaultKind::kAlert, 0});
                break;
        }
    }
}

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
