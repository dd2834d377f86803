#include "net/CTCPSocket.h"

#include <algorithm>
#include <climits>

#include "util/Clock.h"
#include "util/DebugPrint.h"

CTCPSocket::CTCPSocket() : CSocket() {
    CreateSocket(platform::kSocketTypeStream);
    connected = false;
    lastReceiveTime = GetTime();
    lastSendTime = GetTime();
    if (handle != platform::kInvalidSocket) {
        platform::SetNonBlocking(handle);
    }
}

CTCPSocket::CTCPSocket(platform::SocketHandle handle_, const platform::SocketAddress& address_)
    : CSocket(handle_, address_) {
    connected = true;
    lastReceiveTime = GetTime();
    lastSendTime = GetTime();
    platform::SetNonBlocking(handle);
}

CTCPSocket::~CTCPSocket() = default;

void CTCPSocket::Reset() {
    CSocket::Reset();
    CreateSocket(platform::kSocketTypeStream);
    connected = false;
    receiveBuffer.clear();
    sendBuffer.clear();
    lastReceiveTime = GetTime();
    lastSendTime = GetTime();
    if (handle != platform::kInvalidSocket) {
        platform::SetNonBlocking(handle);
    }
}

bool CTCPSocket::IsConnected() {
    return connected;
}

std::string* CTCPSocket::GetReceiveBuffer() {
    return &receiveBuffer;
}

void CTCPSocket::QueueBytes(const ByteArray& bytes) {
    sendBuffer.append(bytes.begin(), bytes.end());
}

void CTCPSocket::QueueBytes(const std::string& bytes) {
    sendBuffer += bytes;
}

uint32_t CTCPSocket::GetLastReceiveTime() {
    return lastReceiveTime;
}

uint32_t CTCPSocket::GetLastSendTime() {
    return lastSendTime;
}

void CTCPSocket::ClearReceiveBuffer() {
    receiveBuffer.clear();
}

void CTCPSocket::ClearSendBuffer() {
    sendBuffer.clear();
}

void CTCPSocket::DoReceive(SocketSet* readSet) {
    if (handle == platform::kInvalidSocket || hasError || !connected) {
        return;
    }
    if (!readSet->Contains(handle)) {
        return;
    }
    char buffer[kReceiveChunk];
    const int received = platform::Receive(handle, buffer, kReceiveChunk);
    if (received < 0) {
        if (platform::LastSocketError() != platform::kErrorWouldBlock) {
            RecordFailure("[TCPSOCKET] error (recv) - ");
        }
    } else if (received == 0) {
        DebugPrint(std::string("[TCPSOCKET] closed by remote host"));
        connected = false;
    } else {
        receiveBuffer.append(buffer, static_cast<std::size_t>(received));
        lastReceiveTime = GetTime();
    }
}

void CTCPSocket::DoSend(SocketSet* writeSet) {
    if (handle == platform::kInvalidSocket || hasError || !connected || sendBuffer.empty()) {
        return;
    }
    if (!writeSet->Contains(handle)) {
        return;
    }
    const std::size_t size = std::min<std::size_t>(sendBuffer.size(), INT_MAX);
    const int sent = platform::Send(handle, sendBuffer.data(), static_cast<int>(size));
    if (sent < 0) {
        if (platform::LastSocketError() != platform::kErrorWouldBlock) {
            RecordFailure("[TCPSOCKET] error (send) - ");
        }
    } else if (sent > 0) {
        sendBuffer.erase(0, static_cast<std::size_t>(sent));
        lastSendTime = GetTime();
    }
}

void CTCPSocket::Disconnect() {
    if (handle != platform::kInvalidSocket) {
        platform::ShutdownBoth(handle);
    }
    connected = false;
}

void CTCPSocket::SetAbortiveClose() {
    if (handle != platform::kInvalidSocket) {
        platform::SetAbortiveClose(handle);
    }
}

void CTCPSocket::SetNoDelay(bool noDelay) {
    if (handle != platform::kInvalidSocket) {
        platform::SetNoDelay(handle, noDelay);
    }
}
