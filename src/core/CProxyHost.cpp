#include "core/CProxyHost.h"

#include "core/CGameRelay.h"
#include "core/CHostBotList.h"
#include "net/CTCPServer.h"
#include "platform/File.h"
#include "util/AddressText.h"
#include "util/Clock.h"
#include "util/PathText.h"
#include "util/Text.h"

std::atomic<CProxyHost*> gProxyHost{nullptr};

namespace {

// A local program that keeps connecting must not fill the player's disk: its
// connections are counted and summed up in one line at most this often.
constexpr uint32_t kStrayLogIntervalMilliseconds = 10000;
// Connections taken per worker turn. The listen backlog is 8: a program that
// floods the port would fill it and turn the game's own connect away unless
// the worker drains it; the bound keeps a flood from holding up the relay.
constexpr int kMaxAcceptsPerUpdate = 256;
// The built-in list is spelt out in the log when it is this short.
constexpr std::size_t kMaxListedHostBots = 8;

// Where the log and the alert sounds are: the module's own directory unless
// the settings name another.
std::string ModuleDirectory(platform::ModuleHandle moduleHandle,
                            const std::string& overrideDirectory) {
    if (!overrideDirectory.empty()) {
        return overrideDirectory;
    }
    return DirectoryOf(platform::ModuleFilePath(moduleHandle), platform::PathSeparator());
}

}  // namespace

CProxyHost::CProxyHost(platform::ModuleHandle moduleHandle, const ProxySettings& settings)
    : moduleDirectory(ModuleDirectory(moduleHandle, settings.moduleDirectory)),
      log(moduleDirectory),
      alert(moduleDirectory, settings.alertServices),
      relayContext{log, alert},
      relay(nullptr),
      listenPort(0),
      strayConnections(0),
      lastStrayLogTicks(0),
      strayLogged(false),
      relayActive(false),
      stopRequested(false),
      listening(false) {
    listenServer = new CTCPServer();
    listenAddress = settings.listenAddress;
    listenPort = settings.listenPort;
    LoadHostBotAddresses(settings);
    if (listenServer->Listen(listenAddress, listenPort)) {
        listening.store(true, std::memory_order_release);
    } else {
        // Without this line a dead local server would be invisible: the game
        // would still be sent here and never get through.
        Log("Unable to listen on " + listenAddress + ":" + ToString(listenPort) + " (" +
            listenServer->GetErrorName() + ")");
    }
}

CProxyHost::~CProxyHost() {
    delete listenServer;
    delete relay;
    // Running alert threads hold copies of what they need, not the alert, so
    // it goes with the host.
}

void CProxyHost::LoadHostBotAddresses(const ProxySettings& settings) {
    // Read once, here on the worker and before Listen: the redirection only
    // ever sees the final list. One byte past the bound tells a file that is
    // too large from one that just fits.
    std::string text;
    const platform::FileReadResult read = platform::ReadFileStart(
        moduleDirectory + CHostBotList::kFileName, CHostBotList::kMaxFileBytes + 1, &text);
    CHostBotList file;
    if (read == platform::FileReadResult::kRead && file.Parse(text)) {
        for (const HostBot& bot : file.Entries()) {
            hostBots[bot.address] = bot.lowestPort;
        }
        Log(std::string("Host bots from ") + CHostBotList::kFileName + ": " +
            ToString(static_cast<uint32_t>(file.Entries().size())) + " addresses");
        return;
    }
    if (read == platform::FileReadResult::kFailed) {
        Log(std::string(CHostBotList::kFileName) + " cannot be read; using the built-in host bots");
    } else if (read == platform::FileReadResult::kRead) {
        const std::string where =
            file.ErrorLine() == 0
                ? ": "
                : " line " + ToString(static_cast<uint32_t>(file.ErrorLine())) + ": ";
        Log(CHostBotList::kFileName + where + file.Error() + "; using the built-in host bots");
    }
    for (uint32_t address : settings.hostBotAddresses) {
        hostBots[address] = CHostBotList::kDefaultLowestPort;
    }
    LogProtectedHostBots(settings.hostBotAddresses);
}

void CProxyHost::LogProtectedHostBots(const std::vector<uint32_t>& builtIn) {
    // The player and the operator see what this module guards: a build
    // without real host bots protects nothing until a file names them.
    std::string line = "Host bots built in: " + ToString(static_cast<uint32_t>(builtIn.size())) +
                       (builtIn.size() == 1 ? " address" : " addresses");
    if (builtIn.size() <= kMaxListedHostBots) {
        std::string listed;
        for (uint32_t address : builtIn) {
            listed += (listed.empty() ? "" : ", ") + AddressToText(address);
        }
        line += " (" + listed + ")";
    }
    Log(line);
}

bool CProxyHost::Update(uint32_t timeoutMicroseconds) {
    SocketSet readSet;
    SocketSet writeSet;
    listenServer->SetFD(&readSet, &writeSet, nullptr);
    if (relay != nullptr) {
        relay->SetFD(&readSet, &writeSet, nullptr);
    }
    // Results ignored: after a failed wait the sets stand as they are and the
    // non-blocking calls below just see would-block.
    platform::WaitReadable(readSet, timeoutMicroseconds);
    platform::WaitWritable(writeSet, timeoutMicroseconds);

    for (int taken = 0; taken < kMaxAcceptsPerUpdate; ++taken) {
        CTCPSocket* accepted = listenServer->Accept(&readSet);
        if (accepted == nullptr) {
            break;
        }
        TakeConnection(accepted);
    }
    redirects.DropExpired();
    LogStrayConnections(false);

    if (relay != nullptr && relay->Update(&readSet, &writeSet)) {
        delete relay;
        relay = nullptr;
        relayActive.store(false, std::memory_order_release);
    }
    return stopRequested.load(std::memory_order_acquire);
}

void CProxyHost::TakeConnection(CTCPSocket* accepted) {
    platform::SocketAddress hostBot{};
    if (!redirects.Take(*accepted->GetSocketAddress(), &hostBot)) {
        // Not the game's: closed before a byte moves, and no host bot hears
        // of it.
        delete accepted;
        ++strayConnections;
        LogStrayConnections(!strayLogged);
        return;
    }
    if (relay != nullptr) {
        // A second game connection gets nothing; the relay goes on.
        delete accepted;
        return;
    }
    // Set before the relay connects, so the redirection lets that connect
    // (and every reconnect) through unchanged.
    relayActive.store(true, std::memory_order_release);
    relay = new CGameRelay(relayContext, accepted, hostBot);
}

void CProxyHost::LogStrayConnections(bool force) {
    if (strayConnections == 0 ||
        (!force && GetTicks() - lastStrayLogTicks < kStrayLogIntervalMilliseconds)) {
        return;
    }
    Log("Closed " + ToString(strayConnections) +
        (strayConnections == 1 ? " local connection" : " local connections") +
        " that no game made");
    strayConnections = 0;
    lastStrayLogTicks = GetTicks();
    strayLogged = true;
}

void CProxyHost::Log(const std::string& message) {
    log.Log(message);
}

bool CProxyHost::IsHostBotDestination(uint32_t networkOrderAddress, uint16_t port) const {
    const auto bot = hostBots.find(networkOrderAddress);
    return bot != hostBots.end() && port >= bot->second;
}

void CProxyHost::ExpectRedirect(const platform::SocketAddress& gameEnd,
                                const platform::SocketAddress& hostBot) {
    redirects.Add(gameEnd, hostBot);
}

bool CProxyHost::IsRelayActive() const {
    return relayActive.load(std::memory_order_acquire);
}
