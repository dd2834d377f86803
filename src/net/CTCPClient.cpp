#include "net/CTCPClient.h"

#include <cstring>

#include "util/DebugPrint.h"

CTCPClient::CTCPClient() : CTCPSocket(), connecting(false) {}

void CTCPClient::Reset() {
    CTCPSocket::Reset();
    connecting = false;
}

void CTCPClient::Disconnect() {
    CTCPSocket::Disconnect();
    connecting = false;
}

bool CTCPClient::IsConnecting() {
    return connecting;
}

void CTCPClient::Connect(const std::string& localAddress, const std::string& host, uint16_t port) {
    if (handle == platform::kInvalidSocket || hasError || connecting || connected) {
        return;
    }
    if (!localAddress.empty()) {
        platform::SocketAddress local{};
        local.family = platform::kAddressFamilyInet;
        const uint32_t parsed = platform::ParseIPv4(localAddress);
        local.address = parsed == platform::kAddressNone ? 0 : parsed;
        if (platform::Bind(handle, local) != 0) {
            RecordFailure("[TCPCLIENT] error (bind) - ");
            return;
        }
    }
    uint32_t resolved = 0;
    if (!platform::ResolveIPv4(host, &resolved)) {
        hasError = true;
        DebugPrint(std::string("[TCPCLIENT] error (gethostbyname)"));
        return;
    }
    platform::SocketAddress remote;
    std::memset(&remote, 0, sizeof remote);
    remote.family = platform::kAddressFamilyInet;
    remote.address = resolved;
    remote.port = platform::HostToNetwork16(port);
    Connect(remote);
}

void CTCPClient::Connect(const platform::SocketAddress& remote) {
    if (handle == platform::kInvalidSocket || hasError || connecting || connected) {
        return;
    }
    address = remote;
    if (platform::Connect(handle, address) == 0) {
        connecting = true;
        return;
    }
    const int error = platform::LastSocketError();
    if (error == platform::kErrorInProgress || error == platform::kErrorWouldBlock) {
        connecting = true;
    } else {
        RecordFailure("[TCPCLIENT] error (connect) - ");
    }
}

bool CTCPClient::CheckConnect() {
    if (handle == platform::kInvalidSocket || hasError || !connecting) {
        return false;
    }
    SocketSet writeSet;
    writeSet.Add(handle);
    if (platform::WaitWritable(writeSet, 0) < 0) {
        hasError = true;
        errorCode = platform::LastSocketError();
        return false;
    }
    if (writeSet.Contains(handle)) {
        connecting = false;
        connected = true;
        return true;
    }
    return false;
}

bool CTCPClient::ConnectFailed() {
    if (handle == platform::kInvalidSocket || !connecting) {
        return false;
    }
    return hasError || platform::ConnectFailed(handle);
}
