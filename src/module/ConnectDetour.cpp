#include "module/ConnectDetour.h"

#include <cstring>
#include <thread>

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

}  // namespace

int PLATFORM_SOCKET_CALL ConnectDetour(platform::NativeSocket socket, const void* address,
                                       int length) {
    CConnectHook* hook = WaitForHook();
    CProxyHost* host = gProxyHost.load(std::memory_order_acquire);
    platform::SocketAddress record;
    // A host whose Listen failed has nobody on its port: sending the game
    // there would cost it the connection, so it goes to the host bot
    // directly, unprotected.
    if (host == nullptr || host->IsRelayActive() || !host->IsListening() ||
        !ReadIPv4Record(address, length, &record)) {
        return hook->CallUnhookedConnect(socket, address, length);
    }
    const uint16_t port = platform::NetworkToHost16(record.port);
    if (!host->IsHostBotDestination(record.address, port)) {
        return hook->CallUnhookedConnect(socket, address, length);
    }
    const std::string server = AddressToText(record.address);
    DebugPrint("Hook: Caught Host-Bot connection to " + server + ":" + ToString(port) +
               ", trying to connect");
    // Stored before the connect starts, so the host has it when it accepts.
    host->SetRemoteServer(server);
    host->SetRemotePort(port);
    const platform::SocketAddress proxy = *host->GetListenServer()->GetSocketAddress();
    return hook->CallUnhookedConnect(socket, &proxy, sizeof proxy);
}
