#include "core/CProxyHost.h"

#include <cstring>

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
// How often a failed Listen is tried again: a socket made and closed, cheap
// even for a second copy of the game that keeps the port the whole time.
constexpr uint32_t kListenRetryMilliseconds = 5000;
// A port another socket holds: in use, or (Windows, when that socket holds
// it exclusively) access denied.
constexpr int32_t kErrorAddressInUse = 10048;
constexpr int32_t kErrorAccessDenied = 10013;
// Host bots named in the startup line; a longer list ends in a count.
constexpr std::size_t kMaxListedHostBots = 8;
// Games go to host bots on these ports and up; an address not in the list
// that the game reaches there is taken for a host bot the list lacks.
constexpr uint16_t kGamePortsFrom = CHostBotList::kDefaultLowestPort;

std::string PortsText(uint16_t lowest) {
    return lowest == 65535 ? "port 65535" : "ports " + ToString(lowest) + " and up";
}

// "3 host bots on ports 40000 and up: a, b, c", or each with its own ports
// when they differ.
std::string HostBotsText(const std::vector<HostBot>& bots) {
    bool samePorts = true;
    for (const HostBot& bot : bots) {
        samePorts = samePorts && bot.lowestPort == bots.front().lowestPort;
    }
    std::string text = ToString(static_cast<uint32_t>(bots.size())) +
                       (bots.size() == 1 ? " host bot" : " host bots");
    if (bots.empty()) {
        return text;
    }
    text += samePorts ? " on " + PortsText(bots.front().lowestPort) + ": " : ": ";
    for (std::size_t i = 0; i < bots.size() && i < kMaxListedHostBots; ++i) {
        text += (i == 0 ? "" : ", ") + AddressToText(bots[i].address);
        if (!samePorts) {
            text += " on " + PortsText(bots[i].lowestPort);
        }
    }
    if (bots.size() > kMaxListedHostBots) {
        text +=
            ", and " + ToString(static_cast<uint32_t>(bots.size() - kMaxListedHostBots)) + " more";
    }
    return text;
}

// The loopback addresses the tests and the demo run on: no player's game
// goes there.
bool IsTestList(const std::vector<uint32_t>& addresses) {
    for (uint32_t address : addresses) {
        uint8_t octets[4];
        std::memcpy(octets, &address, sizeof octets);
        if (octets[0] != 127) {
            return false;
        }
    }
    return !addresses.empty();
}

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
      lastRelayEnd(CGameRelay::EndReason::kNone),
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
    // The log outlives many versions of the module: each start names its own.
    Log(std::string("Reconnect module ") + RECONNECT_VERSION + " started");
    LoadHostBotAddresses(settings);
    listenTryTicks = GetTicks();
    if (listenServer->Listen(listenAddress, listenPort)) {
        listening.store(true, std::memory_order_release);
        return;
    }
    // The redirection then leaves every game alone; the operator learns here
    // that nothing is protected, and why, and again with each game.
    const std::string error = listenServer->GetErrorName();
    listenFailure = "the proxy could not listen on " + listenAddress + ":" + ToString(listenPort) +
                    " (" + error + ")";
    const int32_t code = listenServer->GetErrorCode();
    Log("Unable to listen on " + listenAddress + ":" + ToString(listenPort) + " (" + error +
        "): games go to their host bot directly, not protected, until the port is free" +
        (code == kErrorAddressInUse || code == kErrorAccessDenied
             ? std::string("; another program, or a second copy of the game, holds the port")
             : std::string()));
}

void CProxyHost::RetryListenWhenDue() {
    // A port held by a program since closed, or only by the closing
    // connections of a game that just ended (an exclusive listener on
    // Windows waits those out), frees up by itself: the games from then on
    // are protected without a restart of the game program.
    if (IsListening() || GetTicks() - listenTryTicks < kListenRetryMilliseconds) {
        return;
    }
    listenTryTicks = GetTicks();
    CTCPServer* candidate = new CTCPServer();
    if (!candidate->Listen(listenAddress, listenPort)) {
        delete candidate;
        return;
    }
    // The redirection looks at the server only once it sees listening set,
    // so the swap is the worker's alone.
    delete listenServer;
    listenServer = candidate;
    listening.store(true, std::memory_order_release);
    Log("Listening on " + listenAddress + ":" + ToString(listenPort) +
        " again: games from now on are protected");
}

CProxyHost::~CProxyHost() {
    // A game that went direct since the worker's last turn still gets its
    // line: the operator reads the log after the game program has closed.
    LogUnprotectedGames();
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
        hostBotsFromFile = true;
        LogProtectedHostBots(std::string("Host bots from ") + CHostBotList::kFileName,
                             file.Entries());
        return;
    }
    testList = IsTestList(settings.hostBotAddresses);
    const std::string fallback =
        testList ? "; using the built-in test list, which protects no player's game"
                 : "; using the built-in host bots";
    if (read == platform::FileReadResult::kFailed) {
        Log(std::string(CHostBotList::kFileName) + " cannot be read" + fallback);
    } else if (read == platform::FileReadResult::kRead) {
        const std::string where =
            file.ErrorLine() == 0
                ? ": "
                : " line " + ToString(static_cast<uint32_t>(file.ErrorLine())) + ": ";
        Log(CHostBotList::kFileName + where + file.Error() + fallback);
    }
    std::vector<HostBot> builtIn;
    for (uint32_t address : settings.hostBotAddresses) {
        hostBots[address] = CHostBotList::kDefaultLowestPort;
        builtIn.push_back(HostBot{address, CHostBotList::kDefaultLowestPort});
    }
    LogProtectedHostBots("Host bots built in", builtIn);
}

void CProxyHost::LogProtectedHostBots(const std::string& source, const std::vector<HostBot>& bots) {
    // The operator sees what this module guards: a build without real host
    // bots protects nothing until a file names them.
    std::string line = source + ": " + HostBotsText(bots);
    if (testList) {
        line += std::string(
                    " (the test list: loopback addresses, which protect no player's "
                    "game; name the host bots in ") +
                CHostBotList::kFileName + ")";
    }
    Log(line);
}

std::string CProxyHost::DescribeUnprotected(const UnprotectedGame& game) const {
    switch (game.reason) {
        case UnprotectedReason::kNotListed:
            if (testList) {
                return std::string(
                           "not a listed host bot, and the list in use is the built-in "
                           "test list; name the host bots in ") +
                       CHostBotList::kFileName + " beside the module";
            }
            return std::string("not a listed host bot; to protect it, add it to ") +
                   (hostBotsFromFile ? "" : "a ") + CHostBotList::kFileName + " beside the module" +
                   (hostBotsFromFile ? "" : " with the other host bots");
        case UnprotectedReason::kNotListening:
            return listenFailure + "; the proxy listens again once the port is free";
        case UnprotectedReason::kSocketNotTied:
            return game.detail;
    }
    return game.detail;
}

bool CProxyHost::Update(uint32_t timeoutMicroseconds) {
    SocketSet readSet;
    SocketSet writeSet;
    SocketSet wakeSet;
    listenServer->SetFD(&readSet, &writeSet, nullptr);
    if (relay != nullptr) {
        relay->SetFD(&readSet, &writeSet, nullptr);
        relay->SetWakeFD(&wakeSet);
    }
    // One wait a turn, for what is to be read and for the writes worth waking
    // for: a connect completing or queued bytes free to leave. Connected
    // sockets are nearly always writable, so the write set proper is only
    // looked at, not waited on. Results ignored: after a failed wait the sets
    // stand as they are and the non-blocking calls below just see
    // would-block.
    platform::WaitReady(readSet, wakeSet, timeoutMicroseconds);
    platform::WaitWritable(writeSet, 0);

    RetryListenWhenDue();
    for (int taken = 0; taken < kMaxAcceptsPerUpdate; ++taken) {
        CTCPSocket* accepted = listenServer->Accept(&readSet);
        if (accepted == nullptr) {
            break;
        }
        TakeConnection(accepted);
    }
    redirects.DropExpired();
    LogStrayConnections(false);
    LogUnprotectedGames();

    if (relay != nullptr && relay->Update(&readSet, &writeSet)) {
        lastRelayEnd = relay->GetEndReason();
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

void CProxyHost::LogUnprotectedGames() {
    for (const std::string& line : unprotected.TakeLines(
             GetTicks(),
             [this](const UnprotectedGame& game) { return DescribeUnprotected(game); })) {
        Log(line);
    }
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

void CProxyHost::NoteDirectGame(const platform::SocketAddress& destination,
                                UnprotectedReason reason, const std::string& detail) {
    const uint16_t port = platform::NetworkToHost16(destination.port);
    if (reason == UnprotectedReason::kNotListed &&
        (port < kGamePortsFrom || hostBots.count(destination.address) != 0)) {
        return;
    }
    unprotected.Add(UnprotectedGame{destination.address, port, reason, detail});
}

bool CProxyHost::IsRelayActive() const {
    return relayActive.load(std::memory_order_acquire);
}
