#include "core/CHostLease.h"
#include "core/CProxyHost.h"
#include "platform/Sockets.h"

namespace {

// The worker's own starts of the socket library, ended when it ends. The game
// may load the module before it starts the library, and may end it once more
// than it started it: the last end closes every socket of the process, the
// proxy's listener with them. The second start is the spare that such an
// extra end takes, so the proxy's sockets live on.
constexpr int kSocketLibraryStarts = 2;

}  // namespace

unsigned WorkerThreadMain(void* moduleHandle) {
    int started = 0;
    while (started < kSocketLibraryStarts && platform::StartSocketLibrary()) {
        ++started;
    }
    // Published only once fully built: the redirection must never see a
    // half-made host.
    CProxyHost* host = new CProxyHost(moduleHandle);
    gProxyHost.store(host, std::memory_order_release);
    while (!host->Update(CProxyHost::kWorkerWaitMicroseconds)) {
    }
    // A game thread inside the redirection may still be using the host.
    gProxyHost.store(nullptr, std::memory_order_seq_cst);
    CHostLease::WaitForHolders();
    delete host;
    for (; started > 0; --started) {
        platform::StopSocketLibrary();
    }
    return 0;
}
