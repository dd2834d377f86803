// Test programs run outside a game process, so they start the socket library
// themselves (the module never does).
#include <gtest/gtest.h>

#include "platform/Sockets.h"

int main(int argc, char** argv) {
    if (!platform::StartSocketLibrary()) {
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
