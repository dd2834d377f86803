#include "module/ModuleLifetime.h"

#include "core/CHostLease.h"
#include "core/CProxyHost.h"
#include "module/CConnectHook.h"
#include "module/ConnectDetour.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "util/LogLine.h"
#include "util/PathText.h"

namespace {

// Handed to the hook library in connect's place.
constexpr platform::ConnectFunction kDetour = &ConnectDetour;

// How long detach waits for the worker to end its loop after a stop request:
// the worker sees the request after the Update it is in, which waits on the
// sockets at most kLongestUpdateWaitMilliseconds; the rest is room for a slow
// last one.
constexpr uint32_t kStopWaitMilliseconds = 1000;
static_assert(kStopWaitMilliseconds >= 10 * CProxyHost::kLongestUpdateWaitMilliseconds,
              "detach must outwait the worker's socket waits by far");
constexpr uint32_t kStopPollMilliseconds = 5;

void ReportNotPinned(platform::ModuleHandle module) {
    const std::string path = platform::ModuleFilePath(module);
    if (!path.empty()) {
        AppendLogLine(DirectoryOf(path, platform::PathSeparator()) + "Reconnect.log",
                      "Unable to keep the module loaded: no connection is protected");
    }
}

void StopWorker() {
    {
        // Held only for the request: the worker frees the host once it is
        // unpublished and nobody holds it.
        const CHostLease lease;
        if (lease.Host() == nullptr) {
            return;
        }
        lease.Host()->RequestStop();
    }
    for (uint32_t waited = 0; waited < kStopWaitMilliseconds; waited += kStopPollMilliseconds) {
        if (gProxyHost.load(std::memory_order_acquire) == nullptr) {
            return;
        }
        platform::SleepMilliseconds(kStopPollMilliseconds);
    }
    // Still inside an Update: the host stays, as destroying it under the
    // worker would be far worse than leaving it to the process's end.
}

}  // namespace

void ModuleAttach(platform::ModuleHandle module) {
    // The worker and the alert threads run this module's code until the
    // process ends, and nothing can wait for them inside the loader; so the
    // module is never unmapped under them, and detach runs only at the end.
    if (!platform::KeepLoadedUntilExit(module)) {
        // Unpinned, the module could be unmapped under its threads and under
        // game threads inside the detour, and detach could not wait for them
        // under the loader's lock: it starts nothing, and says so.
        ReportNotPinned(module);
        return;
    }
    gConnectHook.store(new CConnectHook(kDetour), std::memory_order_release);
    // Without a thread no host is ever built and every connect goes direct.
    platform::StartDetachedThread(&WorkerThreadMain, module);
}

void ModuleDetach(bool otherThreadsEnded) {
    if (otherThreadsEnded) {
        // The process is ending and its other threads were killed wherever
        // they were, perhaps half-way through changing the host, the hook
        // object or the heap: freeing or closing anything now could crash the
        // exit, and the system takes back every byte and handle anyway.
        return;
    }
    CConnectHook* hook = gConnectHook.load(std::memory_order_acquire);
    if (hook != nullptr) {
        hook->RemoveHook();
    }
    // The worker (on its own reconnect) or a game thread may still be inside
    // the detour, using the hook object: it stays until the process is gone.
    // The worker is asked to end its loop and destroy the host itself.
    StopWorker();
}
