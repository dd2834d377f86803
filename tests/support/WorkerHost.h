// A proxy host as it runs in the game's process: built and published in
// gProxyHost before its worker loop starts on a thread of its own.
#pragma once

#include <memory>
#include <thread>

#include "core/CProxyHost.h"
#include "core/ProxySettings.h"

class WorkerHost {
public:
    explicit WorkerHost(const ProxySettings& settings);
    ~WorkerHost();
    WorkerHost(const WorkerHost&) = delete;
    WorkerHost& operator=(const WorkerHost&) = delete;

    CProxyHost* operator->() const { return host.get(); }

    // Ends the worker loop and takes the host out of gProxyHost; the host
    // itself lives on until this object goes.
    void StopWorker();

private:
    std::unique_ptr<CProxyHost> host;
    std::thread worker;
};
