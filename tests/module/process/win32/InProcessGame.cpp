/*
 * Plays the game from within the test process itself, so its connects pass through whatever the
 * loaded libraries have redirected. The libraries are loaded first, then the wait for the proxy's
 * port must succeed before a connect can count on being relayed.
 */
#include "InProcessGame.h"

#include <winsock2.h>
// In this order: each uses the types of the one before.
#include <windows.h>

#include <iphlpapi.h>

#include <vector>

#include "../ScriptedHostBot.h"
#include "net/SocketErrorName.h"
#include "platform/Handles.h"
#include "platform/Module.h"
#include "platform/Sockets.h"
#include "support/SocketSetup.h"

namespace {

constexpr int kErrorConnectionRefused = 10061;
constexpr DWORD kListenTimeoutMs = 10000;
// The host is published a moment after it starts listening.
constexpr DWORD kPublishSettleMs = 200;

// The first GetTcpTable call only asks for the size. If the table outgrows it before the second,
// that call fails and the answer is false; WaitForProxy then simply asks again.
bool IsListening(uint16_t port) {
    ULONG size = 0;
    GetTcpTable(nullptr, &size, FALSE);
    std::vector<char> buffer(size);
    auto* table = reinterpret_cast<MIB_TCPTABLE*>(buffer.data());
    if (size == 0 || GetTcpTable(table, &size, FALSE) != NO_ERROR) {
        return false;
    }
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW& row = table->table[i];
        // Address and port are both in network byte order, the port in the low 16 bits.
        if (row.dwState == MIB_TCP_STATE_LISTEN && row.dwLocalAddr == htonl(INADDR_LOOPBACK) &&
            ntohs(static_cast<u_short>(row.dwLocalPort)) == port) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string InProcessGame::Connect(const std::string& address, uint16_t port) {
    peer.Close();
    const platform::SocketHandle handle = platform::OpenSocket(platform::kSocketTypeStream);
    if (platform::Connect(handle, MakeAddress(address, port)) != 0) {
        // Read before CloseSocket, which could replace the last error.
        const int error = platform::LastSocketError();
        platform::CloseSocket(handle);
        return SocketErrorName(error);
    }
    // Only after the connect, which must block to give its final result.
    platform::SetNonBlocking(handle);
    peer = LoopbackPeer(handle);
    return "ok";
}

std::string InProcessGame::ReceiveFrame() {
    // The leading :: picks the free function; the plain name would find this method.
    return ::ReceiveFrame(peer, 10000);
}

std::string InProcessGame::RefusedName() const {
    return SocketErrorName(kErrorConnectionRefused);
}

std::size_t InProcessGame::OpenHandles() const {
    return platform::OpenHandleCount();
}

bool LoadHookLibraryAndModule(const std::string& hookLibrary, const std::string& module) {
    return platform::LoadModuleFile(LocalPath(hookLibrary)) != nullptr &&
           platform::LoadModuleFile(LocalPath(module)) != nullptr;
}

bool WaitForProxy(uint16_t port) {
    for (DWORD waited = 0; waited < kListenTimeoutMs; waited += 10) {
        if (IsListening(port)) {
            // A connect before the host is published would go direct.
            Sleep(kPublishSettleMs);
            return true;
        }
        Sleep(10);
    }
    return false;
}
