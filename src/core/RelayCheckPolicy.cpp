#include "core/RelayCheckPolicy.h"

#include <atomic>
#include <cstring>

namespace {

// Read on the worker thread, set by a test's own thread before it starts the
// relay, hence atomics.
std::atomic<bool> abortOnFailure{RELAY_CHECKS_ABORT};
std::atomic<const char*> failingCheck{nullptr};

}  // namespace

bool RelayCheckPolicy::Holds(bool condition, const char* what) {
    const char* failing = failingCheck.load(std::memory_order_acquire);
    return condition && (failing == nullptr || std::strcmp(failing, what) != 0);
}

bool RelayCheckPolicy::AbortsOnFailure() {
    return abortOnFailure.load(std::memory_order_acquire);
}

void RelayCheckPolicy::SetAbortOnFailure(bool abort) {
    abortOnFailure.store(abort, std::memory_order_release);
}

void RelayCheckPolicy::FailCheck(const char* what) {
    failingCheck.store(what, std::memory_order_release);
}

void RelayCheckPolicy::RestoreDefaults() {
    abortOnFailure.store(RELAY_CHECKS_ABORT, std::memory_order_release);
    failingCheck.store(nullptr, std::memory_order_release);
}
