// Test programs are the game here: they start the socket library themselves,
// as a game does.
#include <gtest/gtest.h>

#include "platform/Sockets.h"

int main(int argc, char** argv) {
    if (!platform::StartSocketLibrary()) {
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
