#include "net/CSocket.h"

#include <cstring>

#include "net/SocketErrorName.h"
#include "util/AddressText.h"
#include "util/DebugPrint.h"

CSocket::CSocket() : handle(platform::kInvalidSocket), address{}, hasError(false), errorCode(0) {}

CSocket::CSocket(platform::SocketHandle handle_, const platform::SocketAddress& address_)
    : handle(handle_), address(address_), hasError(false), errorCode(0) {}

CSocket::~CSocket() {
    if (handle != platform::kInvalidSocket) {
        platform::CloseSocket(handle);
    }
}

ByteArray CSocket::GetPortBytes() {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address.port);
    return ByteArray(bytes, bytes + 2);
}

ByteArray CSocket::GetAddressBytes() {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address.address);
    return ByteArray(bytes, bytes + 4);
}

std::string CSocket::GetAddressString() {
    return AddressToText(address.address);
}

bool CSocket::HasError() {
    return hasError;
}

int32_t CSocket::GetErrorCode() {
    return errorCode;
}

std::string CSocket::GetErrorName() {
    if (!hasError) {
        return "NO ERROR";
    }
    return SocketErrorName(errorCode);
}

void CSocket::SetFD(SocketSet* readSet, SocketSet* writeSet, int*) {
    if (handle == platform::kInvalidSocket) {
        return;
    }
    readSet->Add(handle);
    writeSet->Add(handle);
}

void CSocket::CreateSocket(int type) {
    handle = platform::OpenSocket(type);
    if (handle == platform::kInvalidSocket) {
        RecordFailure("[SOCKET] error (socket) - ");
    }
}

void CSocket::Reset() {
    if (handle != platform::kInvalidSocket) {
        platform::CloseSocket(handle);
    }
    handle = platform::kInvalidSocket;
    std::memset(&address, 0, sizeof address);
    hasError = false;
    errorCode = 0;
}

platform::SocketAddress* CSocket::GetSocketAddress() {
    return &address;
}

void CSocket::RecordFailure(const char* tag) {
    hasError = true;
    errorCode = platform::LastSocketError();
    DebugPrint(tag + GetErrorName());
}
