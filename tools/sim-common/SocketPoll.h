// The wait of a simulator's loop and a receive that empties what has come.
#pragma once

#include <cstdint>
#include <vector>

#include "net/CTCPSocket.h"

// Every socket given joins both sets; then one wait of up to
// waitMicroseconds for a readable one and a look, without waiting, for
// writable ones. With no sockets it just waits.
void WaitForSockets(const std::vector<CTCPSocket*>& sockets, uint32_t waitMicroseconds,
                    SocketSet* readSet, SocketSet* writeSet);

// DoReceive until nothing more comes (or a bounded number of chunks), so a
// burst such as a replay is not read one kilobyte per loop turn.
void ReceiveAvailable(CTCPSocket* socket, SocketSet* readSet);
