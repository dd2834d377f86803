#include "support/SteppedRelay.h"

#include <cstdio>
#include <cstdlib>

#include "core/AlertServices.h"
#include "core/CGameRelay.h"
#include "net/CTCPServer.h"
#include "sim-common/ArmingOpening.h"
#include "support/FakeClock.h"
#include "support/QuietAlertServices.h"
#include "support/RedirectedConnect.h"

namespace {

// An address of its own, so that whatever resume port a fuzzer makes up, the
// relay's reconnects meet nobody else's listener.
const char* const kBotAddress = "127.0.0.211";

// Reads whatever has arrived without waiting; true when the peer closed.
bool Drain(LoopbackPeer& peer, std::string& received) {
    while (peer.IsOpen()) {
        char chunk[16384];
        const int count = platform::Receive(peer.Handle(), chunk, sizeof chunk);
        if (count > 0) {
            received.append(chunk, static_cast<std::size_t>(count));
            continue;
        }
        return count == 0 || platform::LastSocketError() != platform::kErrorWouldBlock;
    }
    return false;
}

}  // namespace

void Require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

bool SendBytes(LoopbackPeer& peer, const ByteArray& bytes) {
    return peer.SendAll(std::string(bytes.begin(), bytes.end()));
}

SteppedRelay& SteppedRelay::Get() {
    // Destroyed at exit, which removes the log directory too.
    static SteppedRelay relay;
    return relay;
}

SteppedRelay::SteppedRelay() {
    static FakeClock fakeClock;
    clock = &fakeClock;
    static QuietAlertServices alerts;
    platform::StartSocketLibrary();
    Require(botListener.Listen(kBotAddress) &&
                resumeListener.Listen(kBotAddress, SteppedRelay::kResumePort),
            "the host bot's listeners start");
    ProxySettings settings;
    settings.listenPort = 0;
    settings.hostBotAddresses = {platform::ParseIPv4(kBotAddress)};
    settings.moduleDirectory = directory.WithSeparator();
    settings.alertServices = &alerts;
    host = std::make_unique<CProxyHost>(nullptr, settings);
    Require(host->IsListening(), "the proxy listens");
    gProxyHost.store(host.get());
    listenPort = platform::NetworkToHost16(host->GetListenServer()->GetSocketAddress()->port);
}

void SteppedRelay::Open() {
    // Reconnects that the last session left waiting must not reach this one.
    // The listener stays open for the whole run: binding its port anew for
    // every input failed now and then on a loaded machine.
    resumeListener.DropWaiting();
    gameReceived.clear();
    botReceived.clear();
    gameClosed = false;
    botClosed = false;
    Require(ConnectRedirected(*host, game, kBotAddress, botListener.Port()), "the game connects");
    Require(StepUntil([this] { return RelayExists(); }), "a relay is made");
    bot = botListener.Accept(2000);
    Require(bot.IsOpen(), "the relay reaches the host bot");
    Step();
}

void SteppedRelay::Close() {
    // A reset leaves no connection waiting out its time on either side.
    game.Reset();
    Require(StepUntil([this] { return !RelayExists(); }), "the relay ends with the game");
    bot.Reset();
}

void SteppedRelay::Step() {
    host->Update(0);
    gameClosed = gameClosed || Drain(game, gameReceived);
    botClosed = botClosed || Drain(bot, botReceived);
}

bool SteppedRelay::StepUntil(const std::function<bool()>& done, int steps) {
    // done() is asked once per step: it may take something, as an accept does.
    for (int i = 0; i < steps; ++i) {
        if (done()) {
            return true;
        }
        Step();
    }
    return done();
}

bool SteppedRelay::RelayExists() const {
    return host->GetRelay() != nullptr;
}

std::size_t SteppedRelay::ResendPackets() const {
    return RelayExists() ? host->GetRelay()->GetResendBufferSize() : 0;
}

void SteppedRelay::ArmProtection() {
    wire::ArmingOpening opening;
    opening.resumePort = resumeListener.Port();
    opening.resumeKey = 0x04030201u;
    opening.emptySlotLimit = 2;
    opening.firstTimeSlot = wire::Frame(wire::kGameHeader, wire::kTimeSlot, {100, 0, 9, 9});
    Require(SendBytes(bot, wire::JoinPackets(wire::BuildArmingOpening(opening))),
            "the host bot speaks");
    // The handshake request and the first acknowledgement reach the bot.
    Require(StepUntil([this] { return wire::CutFrames(botReceived, true).packets.size() == 2; }),
            "protection is armed");
    gameReceived.clear();
    botReceived.clear();
}

void SteppedRelay::AdvanceSeconds(uint32_t seconds) {
    clock->AdvanceSeconds(seconds);
}

bool SteppedRelay::AcceptResume() {
    LoopbackPeer resumed = resumeListener.Accept(1);
    if (!resumed.IsOpen()) {
        return false;
    }
    bot = std::move(resumed);
    botReceived.clear();
    botClosed = false;
    return true;
}

bool SteppedRelay::BreakAndAcceptResume() {
    bot.Close();
    return StepUntil([this] { return AcceptResume(); });
}
