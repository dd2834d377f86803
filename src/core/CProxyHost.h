// The one module-wide proxy object: the local server the game's redirected
// connection reaches, the host-bot address set, the redirects on their way,
// and at most one game relay. Lives on the worker thread; the game's threads touch
// it only through the five operations marked below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/CAttentionAlert.h"
#include "core/CExpectedRedirects.h"
#include "core/CGameRelay.h"
#include "core/CModuleLog.h"
#include "core/CUnprotectedGames.h"
#include "core/ProxySettings.h"
#include "core/RelayContext.h"
#include "platform/Module.h"
#include "platform/Sockets.h"

struct HostBot;
class CTCPServer;
class CTCPSocket;

class CProxyHost {
public:
    explicit CProxyHost(platform::ModuleHandle moduleHandle,
                        const ProxySettings& settings = ProxySettings());
    ~CProxyHost();

    CProxyHost(const CProxyHost&) = delete;
    CProxyHost& operator=(const CProxyHost&) = delete;

    // What the worker loop gives each Update to wait on the sockets, once for
    // reading and once for writing: the relay's timers count whole seconds,
    // and a stop request is seen within two such waits, while an idle worker
    // still sleeps.
    static constexpr uint32_t kWorkerWaitMicroseconds = 20000;
    // The longest one Update waits in all, in milliseconds.
    static constexpr uint32_t kLongestUpdateWaitMilliseconds = 2 * kWorkerWaitMicroseconds / 1000;

    // One turn of the worker loop: waits up to twice timeoutMicroseconds.
    // True when the loop is to end.
    bool Update(uint32_t timeoutMicroseconds);
    void Log(const std::string& message);

    // Called on the game's threads by the connect redirection.
    // A host bot's address, on its lowest protected port or above.
    bool IsHostBotDestination(uint32_t networkOrderAddress, uint16_t port) const;
    // Before the game's socket connects to the proxy: a connection that
    // arrives from gameEnd (the game socket's own loopback address) is relayed
    // to hostBot. Only such connections are relayed; each redirect is used
    // once and forgotten after a few seconds.
    void ExpectRedirect(const platform::SocketAddress& gameEnd,
                        const platform::SocketAddress& hostBot);
    bool IsRelayActive() const;
    CTCPServer* GetListenServer() const { return listenServer; }
    // A connect that goes to its destination directly, for the log to say
    // why that game is not protected. With kNotListed only a connect to the
    // ports host bots host their games on (40000 and up) of an address not
    // in the list counts as a game: the game's other connections (its
    // online service, the web) are on low ports, and a listed host bot's
    // lower ports are its other services.
    void NoteDirectGame(const platform::SocketAddress& destination, UnprotectedReason reason,
                        const std::string& detail = std::string());

    // Where the log and the alert sounds are, ending in a path separator.
    std::string GetModuleDirectory() const { return moduleDirectory; }

    // Whether Listen succeeded: the redirection sends nothing to a dead port.
    bool IsListening() const { return listening.load(std::memory_order_acquire); }
    // Ends the worker loop after the current Update.
    void RequestStop() { stopRequested.store(true, std::memory_order_release); }

    CAttentionAlert& GetAlert() { return alert; }

    // For tests: the relay of the moment, or null; redirects not yet arrived.
    CGameRelay* GetRelay() const { return relay; }
    // Why the last relay ended; kNone before any has.
    CGameRelay::EndReason GetLastRelayEnd() const { return lastRelayEnd; }
    std::size_t GetExpectedRedirectCount() const { return redirects.Size(); }
    uint32_t GetLogLineCount() const { return log.LinesLogged(); }

private:
    // The operator's "Reconnect.ini" beside the module when it is there and
    // sound, the built-in list otherwise.
    void LoadHostBotAddresses(const ProxySettings& settings);
    void LogProtectedHostBots(const std::string& source, const std::vector<HostBot>& bots);
    // The reason of an unprotected game, in words an operator acts on.
    std::string DescribeUnprotected(const UnprotectedGame& game) const;
    // A new connection: relayed when a redirect made it, closed otherwise.
    void TakeConnection(CTCPSocket* accepted);
    // The lines due for games that went to their host bot directly.
    void LogUnprotectedGames();
    // The stray count so far, in one line; `force` skips the interval.
    void LogStrayConnections(bool force);
    // While Listen fails, tries it again now and then.
    void RetryListenWhenDue();

    std::string moduleDirectory;
    CModuleLog log;
    CAttentionAlert alert;
    // What each relay is lent: the log and the alert.
    RelayContext relayContext;
    // Address (network byte order) to its lowest protected port; fixed
    // before the host is published, so the game's threads read it freely.
    std::map<uint32_t, uint16_t> hostBots;
    CGameRelay* relay;
    CGameRelay::EndReason lastRelayEnd;
    CTCPServer* listenServer;
    std::string listenAddress;
    uint16_t listenPort;
    CExpectedRedirects redirects;
    CUnprotectedGames unprotected;
    // Fixed before the host is published: where the host bots came from,
    // whether they are the build's loopback test list, and why Listen failed.
    bool hostBotsFromFile = false;
    bool testList = false;
    std::string listenFailure;
    // When Listen was last tried (GetTicks); retried while it fails.
    uint32_t listenTryTicks = 0;
    // Connections no redirect made, closed since the last line about them,
    // and when that line went out (GetTicks).
    uint32_t strayConnections;
    uint32_t lastStrayLogTicks;
    bool strayLogged;
    std::atomic<bool> relayActive;
    std::atomic<bool> stopRequested;
    std::atomic<bool> listening;
};

// The module's one host: null until the worker has built it, null again after
// the worker has destroyed it. Read by the game's threads.
extern std::atomic<CProxyHost*> gProxyHost;

// Body of the worker thread; the argument is the module handle.
unsigned WorkerThreadMain(void* moduleHandle);
