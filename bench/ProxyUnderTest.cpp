/*
 * Runs a CProxyHost on a thread of its own while the bench watches from another. The constructor
 * builds the host, learns its port and publishes the global pointer before the thread starts, and
 * the destructor undoes this in reverse order. Figures and the update count come from atomics the
 * worker fills, while Redirect and WaitIdle call the host directly on the caller's thread.
 */
#include "bench/ProxyUnderTest.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/CGameRelay.h"
#include "net/CTCPServer.h"
#include "platform/Sockets.h"

namespace bench {

ProxyUnderTest::ProxyUnderTest(const std::string& hostBotAddress) {
    char pattern[] = "/tmp/relay-bench-XXXXXX";
    directory = std::string(mkdtemp(pattern)) + "/";
    ProxySettings settings;
    settings.listenPort = 0;
    settings.hostBotAddresses = {platform::ParseIPv4(hostBotAddress)};
    settings.moduleDirectory = directory;
    host = std::make_unique<CProxyHost>(nullptr, settings);
    // The system picked the port when the socket was bound to port 0, so it is known only from the
    // socket's own address, in network byte order.
    port = platform::NetworkToHost16(host->GetListenServer()->GetSocketAddress()->port);
    gProxyHost.store(host.get());
    worker = std::thread([this] {
        CProxyHost* proxy = host.get();
        while (!proxy->Update(20000)) {
            const CGameRelay* relay = proxy->GetRelay();
            relayExists.store(relay != nullptr);
            // Without a relay the figures keep the last relay's values, and only relayExists tells
            // that they are old.
            if (relay != nullptr) {
                localPacketCount.store(relay->GetLocalPacketCount());
                resendPackets.store(relay->GetResendBufferSize());
                resumeCount.store(relay->GetResumeCount());
            }
            ++updates;
        }
    });
    workerHandle = worker.native_handle();
}

ProxyUnderTest::~ProxyUnderTest() {
    // The worker uses a raw pointer to the host, so it must have ended before the host is freed.
    host->RequestStop();
    worker.join();
    gProxyHost.store(nullptr);
    host.reset();
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void ProxyUnderTest::Redirect(const std::string& server, uint16_t serverPort, uint16_t gamePort) {
    platform::SocketAddress game{};
    game.family = platform::kAddressFamilyInet;
    game.address = platform::ParseIPv4("127.0.0.1");
    game.port = platform::HostToNetwork16(gamePort);
    platform::SocketAddress bot{};
    bot.family = platform::kAddressFamilyInet;
    bot.address = platform::ParseIPv4(server);
    bot.port = platform::HostToNetwork16(serverPort);
    host->ExpectRedirect(game, bot);
}

bool ProxyUnderTest::WaitIdle(int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (host->IsRelayActive()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

RelayFigures ProxyUnderTest::Figures() const {
    RelayFigures figures;
    figures.relayExists = relayExists.load();
    figures.localPacketCount = localPacketCount.load();
    figures.resendPackets = resendPackets.load();
    figures.resumeCount = resumeCount.load();
    return figures;
}

double ProxyUnderTest::WorkerCpuSeconds() const {
    clockid_t clock;
    if (pthread_getcpuclockid(workerHandle, &clock) != 0) {
        return 0;
    }
    timespec spent{};
    // This clock runs only while the thread executes, so time blocked in a wait adds nothing. A
    // caller takes the difference of two readings.
    clock_gettime(clock, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

}  // namespace bench
