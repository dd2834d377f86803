// The one module-wide proxy object: the local server the game's redirected
// connection reaches, the host-bot address set, the redirect target, and at
// most one game relay. Lives on the worker thread; the game's threads touch
// it only through the five operations marked below.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/ProxySettings.h"
#include "platform/Module.h"

class CAttentionAlert;
class CGameProto;
class CGameRelay;
class CReconnectProto;
class CTCPServer;

class CProxyHost {
public:
    explicit CProxyHost(platform::ModuleHandle moduleHandle,
                        const ProxySettings& settings = ProxySettings());
    ~CProxyHost();

    CProxyHost(const CProxyHost&) = delete;
    CProxyHost& operator=(const CProxyHost&) = delete;

    // One turn of the worker loop: waits up to twice timeoutMicroseconds.
    // True when the loop is to end.
    bool Update(uint32_t timeoutMicroseconds);
    void Log(std::string message);

    // Called on the game's threads by the connect redirection.
    // A host bot's address, on its lowest protected port or above.
    bool IsHostBotDestination(uint32_t networkOrderAddress, uint16_t port) const;
    void SetRemoteServer(std::string server);
    void SetRemotePort(uint16_t port);
    bool IsRelayActive() const;
    CTCPServer* GetListenServer() const { return listenServer; }

    // Where the log and the alert sounds are, ending in a path separator.
    std::string GetModuleDirectory() const { return moduleDirectory; }

    // Whether Listen succeeded: the redirection sends nothing to a dead port.
    bool IsListening() const { return listening.load(std::memory_order_acquire); }
    // Ends the worker loop after the current Update.
    void RequestStop() { stopRequested.store(true, std::memory_order_release); }

    CAttentionAlert* alert;
    CGameProto* gameProto;
    CReconnectProto* reconnectProto;

    // For tests: the relay of the moment, or null.
    CGameRelay* GetRelay() const { return relay; }

private:
    void LoadModuleDirectory(const std::string& overrideDirectory);
    // The operator's "Reconnect.ini" beside the module when it is there and
    // sound, the built-in list otherwise.
    void LoadHostBotAddresses(const ProxySettings& settings);

    platform::ModuleHandle moduleHandle;
    // Address (network byte order) to its lowest protected port; fixed
    // before the host is published, so the game's threads read it freely.
    std::map<uint32_t, uint16_t> hostBots;
    CGameRelay* relay;
    CTCPServer* listenServer;
    // Written by the game's thread in the redirection, read by the worker
    // when it builds a relay.
    mutable std::mutex remoteMutex;
    std::string remoteServer;
    uint16_t remotePort;
    std::string listenAddress;
    uint16_t listenPort;
    std::string moduleDirectory;
    std::atomic<bool> relayActive;
    std::atomic<bool> stopRequested;
    std::atomic<bool> listening;
};

// The module's one host: null until the worker has built it, null again after
// the worker has destroyed it. Read by the game's threads.
extern std::atomic<CProxyHost*> gProxyHost;

// Body of the worker thread; the argument is the module handle.
unsigned WorkerThreadMain(void* moduleHandle);
