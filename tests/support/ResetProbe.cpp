#include "support/ResetProbe.h"

#include <gtest/gtest.h>

#include "platform/Sockets.h"
#include "support/LoopbackPeer.h"
#include "support/WaitUntil.h"

bool ResetReadsAsAnError() {
    LoopbackListener listener;
    EXPECT_TRUE(listener.Listen("127.0.0.1"));
    LoopbackPeer reader;
    EXPECT_TRUE(reader.ConnectTo("127.0.0.1", listener.Port()));
    LoopbackPeer writer = listener.Accept();
    writer.Reset();
    bool asError = false;
    EXPECT_TRUE(WaitUntil([&] {
        char byte = 0;
        const int received = platform::Receive(reader.Handle(), &byte, 1);
        asError = received < 0 && platform::LastSocketError() != platform::kErrorWouldBlock;
        return received == 0 || asError;
    }));
    return asError;
}
