/*
 * Finds out by experiment how a reset looks to a reader: one loopback connection is made, its
 * accepted end is reset, and the other end is read until the outcome shows. A failing step aborts
 * the program, so a returned false means an orderly end and not a broken setup.
 */
#include "support/ResetProbe.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Sockets.h"
#include "support/LoopbackPeer.h"
#include "support/WaitUntil.h"

namespace {

// A machine whose loopback cannot make one plain connection runs no test of
// ours meaningfully: stop with the step that failed.
void RequireStep(bool done, const char* step) {
    if (!done) {
        std::fprintf(stderr, "ResetReadsAsAnError: %s failed\n", step);
        std::abort();
    }
}

}  // namespace

bool ResetReadsAsAnError() {
    LoopbackListener listener;
    RequireStep(listener.Listen("127.0.0.1"), "listening on 127.0.0.1");
    LoopbackPeer reader;
    RequireStep(reader.ConnectTo("127.0.0.1", listener.Port()), "connecting to the listener");
    LoopbackPeer writer = listener.Accept();
    writer.Reset();
    bool asError = false;
    RequireStep(WaitUntil([&] {
                    char byte = 0;
                    const int received = platform::Receive(reader.Handle(), &byte, 1);
                    // Would-block only means the reset has not arrived yet, so polling goes on;
                    // another error or a zero-byte read settles it.
                    asError =
                        received < 0 && platform::LastSocketError() != platform::kErrorWouldBlock;
                    return received == 0 || asError;
                }),
                "reading the reset");
    return asError;
}
