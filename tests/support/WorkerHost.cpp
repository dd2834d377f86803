/*
 * Runs a host's update loop on its own thread until a stop is requested.
 */
#include "support/WorkerHost.h"

WorkerHost::WorkerHost(const ProxySettings& settings)
    : host(std::make_unique<CProxyHost>(nullptr, settings)) {
    gProxyHost.store(host.get());
    worker = std::thread([this] {
        while (!host->Update(20000)) {
        }
    });
}

WorkerHost::~WorkerHost() {
    StopWorker();
}

void WorkerHost::StopWorker() {
    // A second call, such as the destructor's after an explicit stop, does nothing.
    if (worker.joinable()) {
        host->RequestStop();
        worker.join();
        // Cleared after the join, so the pointer stays set while the worker runs.
        gProxyHost.store(nullptr);
    }
}
