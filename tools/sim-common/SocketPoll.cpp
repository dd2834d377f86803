#include "sim-common/SocketPoll.h"

#include "platform/Sockets.h"

namespace {

// 64 chunks of a kilobyte: far more than one loop turn's worth of traffic,
// yet a peer that floods cannot keep the loop from its timers.
constexpr int kMostChunksPerTurn = 64;

}  // namespace

void WaitForSockets(const std::vector<CTCPSocket*>& sockets, uint32_t waitMicroseconds,
                    SocketSet* readSet, SocketSet* writeSet) {
    readSet->Clear();
    writeSet->Clear();
    for (CTCPSocket* socket : sockets) {
        socket->SetFD(readSet, writeSet, nullptr);
    }
    if (platform::WaitReadable(*readSet, waitMicroseconds) < 0) {
        readSet->Clear();
    }
    if (platform::WaitWritable(*writeSet, 0) < 0) {
        writeSet->Clear();
    }
}

void ReceiveAvailable(CTCPSocket* socket, SocketSet* readSet) {
    for (int i = 0; i < kMostChunksPerTurn; ++i) {
        const std::size_t before = socket->GetReceiveBuffer()->size();
        socket->DoReceive(readSet);
        if (socket->GetReceiveBuffer()->size() == before) {
            return;
        }
    }
}
