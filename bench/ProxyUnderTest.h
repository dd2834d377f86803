// A proxy host as it runs in the game: its worker loop on a thread of its own,
// waiting 20 ms per select as the module's worker does, listening on a free
// loopback port. After each update the worker itself copies a few relay
// figures into atomics, so the bench reads them without touching the relay.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/CProxyHost.h"

namespace bench {

struct RelayFigures {
    bool relayExists = false;
    uint32_t localPacketCount = 0;
    std::size_t resendPackets = 0;
    uint32_t resumeCount = 0;
};

class ProxyUnderTest {
public:
    // Host bots live on hostBotAddress; the log goes to a fresh directory.
    explicit ProxyUnderTest(const std::string& hostBotAddress);
    ~ProxyUnderTest();

    ProxyUnderTest(const ProxyUnderTest&) = delete;
    ProxyUnderTest& operator=(const ProxyUnderTest&) = delete;

    uint16_t Port() const { return port; }
    // What the connect redirection does before the game's connect goes on:
    // the game socket bound to 127.0.0.1:gamePort is for server:serverPort.
    void Redirect(const std::string& server, uint16_t serverPort, uint16_t gamePort);
    // Waits until no relay exists (the last game connection has been torn
    // down), so the next connection gets a relay of its own.
    bool WaitIdle(int timeoutMs = 5000) const;

    RelayFigures Figures() const;
    // Processor time the worker thread has used so far, in seconds.
    double WorkerCpuSeconds() const;
    uint64_t Updates() const { return updates.load(); }

private:
    std::string directory;
    std::unique_ptr<CProxyHost> host;
    uint16_t port = 0;
    std::atomic<bool> relayExists{false};
    std::atomic<uint32_t> localPacketCount{0};
    std::atomic<std::size_t> resendPackets{0};
    std::atomic<uint32_t> resumeCount{0};
    std::atomic<uint64_t> updates{0};
    std::thread worker;
    std::thread::native_handle_type workerHandle;
};

}  // namespace bench
