// A game that ends its process while the proxy relays its connection: it
// loads the hook library and the module, joins the host bot at
// 127.0.0.2:40000 through the proxy, and calls ExitProcess as soon as the
// host bot's first packet has come through. The exit code tells how far it
// got; 0 only when the exit itself went cleanly (a fault while the module
// detaches gives the fault's code).
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <string>

#include "InProcessGame.h"
#include "platform/Sockets.h"
#include "support/SocketSetup.h"

namespace {

enum ExitCode : UINT {
    kExitedWhileRelaying = 0,
    kNoSocketLibrary = 2,
    kNotLoaded,
    kNoProxy,
    kNotConnected,
    kNotSent,
    kNothingReceived,
};

// W3GS_OUTGOING_ACTION and the host bot's empty time slot, as the test's
// host bot knows them.
const std::string kAction("\xF7\x26\x05\x00\x01", 5);
constexpr std::size_t kTimeSlotSize = 6;

}  // namespace

int main() {
    if (!platform::StartSocketLibrary()) {
        return kNoSocketLibrary;
    }
    if (!LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, MODULE_PATH)) {
        return kNotLoaded;
    }
    if (!WaitForProxy(6119)) {
        return kNoProxy;
    }
    // Blocking, as the game connects; through the redirection to the proxy.
    const platform::SocketHandle handle = platform::OpenSocket(platform::kSocketTypeStream);
    if (platform::Connect(handle, MakeAddress("127.0.0.2", 40000)) != 0) {
        return kNotConnected;
    }
    platform::SetNonBlocking(handle);
    LoopbackPeer game(handle);
    if (!game.SendAll(kAction)) {
        return kNotSent;
    }
    if (game.ReceiveExactly(kTimeSlotSize).size() != kTimeSlotSize) {
        return kNothingReceived;
    }
    // The worker is in the middle of relaying: the system kills it wherever
    // it is, then detaches the module.
    ExitProcess(kExitedWhileRelaying);
}
