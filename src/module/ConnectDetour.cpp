#include "module/ConnectDetour.h"

#include <cstring>
#include <thread>

#include "core/CHostLease.h"
#include "core/CProxyHost.h"
#include "module/CConnectHook.h"
#include "net/CTCPServer.h"
#include "platform/Sockets.h"
#include "util/AddressText.h"
#include "util/DebugPrint.h"
#include "util/Text.h"

namespace {

// Only a whole IPv4 record is read; anything else is the game's own business
// and passes on untouched.
bool ReadIPv4Record(const void* address, int length, platform::SocketAddress* record) {
    if (address == nullptr || length < static_cast<int>(sizeof(platform::SocketAddress))) {
        return false;
    }
    std::memcpy(record, address, sizeof *record);
    return record->family == platform::kAddressFamilyInet;
}

// The address the proxy will see the game's connection come from: the
// socket's own loopback address, bound here to 127.0.0.1 and a free port
// when the game left it unbound. False, with the reason, when the socket is
// bound where a connection to the proxy cannot be told apart.
bool PrepareGameEnd(platform::NativeSocket socket, platform::SocketAddress* gameEnd,
                    std::string* whyNot) {
    const platform::SocketHandle handle = static_cast<platform::SocketHandle>(socket);
    const uint32_t loopback = platform::ParseIPv4("127.0.0.1");
    platform::SocketAddress local{};
    // An unbound socket reads as 0.0.0.0 port 0 on POSIX and as an error on
    // Windows; either way it is still free to bind.
    if (!platform::LocalAddress(handle, &local) || local.port == 0) {
        platform::SocketAddress wanted{};
        wanted.family = platform::kAddressFamilyInet;
        wanted.address = loopback;
        if (platform::Bind(handle, wanted) != 0) {
            *whyNot = "its socket cannot be bound to 127.0.0.1";
            return false;
        }
        if (!platform::LocalAddress(handle, &local) || local.port == 0) {
            *whyNot = "its socket's local port cannot be read";
            return false;
        }
    }
    // Bound by the game to any address: its connection to 127.0.0.1 comes
    // from 127.0.0.1 on the bound port.
    if (local.address == 0) {
        local.address = loopback;
    }
    if (local.address != loopback) {
        *whyNot = "its socket is bound to " + AddressToText(local.address);
        return false;
    }
    *gameEnd = local;
    return true;
}

CConnectHook* WaitForHook() {
    // The library may send a connect here between installing the hook and
    // attach storing it; that call waits the moment until it is stored.
    CConnectHook* hook = gConnectHook.load(std::memory_order_acquire);
    while (hook == nullptr) {
        std::this_thread::yield();
        hook = gConnectHook.load(std::memory_order_acquire);
    }
    return hook;
}

// Whether the proxy takes this connect: then the game's socket is tied to a
// redirect and *proxy holds the proxy's address. The host is held only for
// these lookups, never during the connect itself.
bool RedirectToProxy(platform::NativeSocket socket, const void* address, int length,
                     platform::SocketAddress* proxy) {
    const CHostLease lease;
    CProxyHost* host = lease.Host();
    platform::SocketAddress record;
    if (host == nullptr || host->IsRelayActive() || !ReadIPv4Record(address, length, &record)) {
        return false;
    }
    const uint16_t port = platform::NetworkToHost16(record.port);
    if (!host->IsHostBotDestination(record.address, port)) {
        host->NoteDirectGame(record, UnprotectedReason::kNotListed);
        return false;
    }
    // A host whose Listen failed has nobody on its port: sending the game
    // there would cost it the connection, so it goes to the host bot
    // directly, unprotected.
    if (!host->IsListening()) {
        host->NoteDirectGame(record, UnprotectedReason::kNotListening);
        return false;
    }
    const std::string server = AddressToText(record.address);
    DebugPrint("Hook: Caught Host-Bot connection to " + server + ":" + ToString(port) +
               ", trying to connect");
    platform::SocketAddress gameEnd{};
    std::string whyNot;
    if (!PrepareGameEnd(socket, &gameEnd, &whyNot)) {
        // The proxy relays only connections it can tie to a redirect; this
        // one could not be tied, so the game goes to the host bot itself.
        DebugPrint("Hook: not protected, " + whyNot + "; connecting to the host bot directly");
        host->NoteDirectGame(record, UnprotectedReason::kSocketNotTied, whyNot);
        return false;
    }
    // Registered before the connect starts, so it is there when the proxy
    // accepts this connection, whenever that is.
    host->ExpectRedirect(gameEnd, record);
    *proxy = *host->GetListenServer()->GetSocketAddress();
    return true;
}

}  // namespace

int PLATFORM_SOCKET_CALL ConnectDetour(platform::NativeSocket socket, const void* address,
                                       int length) {
    CConnectHook* hook = WaitForHook();
    platform::SocketAddress proxy{};
    if (!RedirectToProxy(socket, address, length, &proxy)) {
        return hook->CallUnhookedConnect(socket, address, length);
    }
    return hook->CallUnhookedConnect(socket, &proxy, sizeof proxy);
}
