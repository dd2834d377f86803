#include "core/CProxyHost.h"

unsigned WorkerThreadMain(void* moduleHandle) {
    // Published only once fully built: the redirection must never see a
    // half-made host.
    CProxyHost* host = new CProxyHost(moduleHandle);
    gProxyHost.store(host, std::memory_order_release);
    while (!host->Update(CProxyHost::kWorkerWaitMicroseconds)) {
    }
    gProxyHost.store(nullptr, std::memory_order_release);
    delete host;
    return 0;
}
