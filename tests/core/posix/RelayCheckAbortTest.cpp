// Where a developer is looking, a broken invariant stops the process at once
// and says which one it was.
#include <gtest/gtest.h>

#include "core/RelayCheckPolicy.h"
#include "core/RelayHarness.h"

namespace {

TEST(RelayCheckAbortDeathTest, AFailedCheckPrintsItsTextAndStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    h.bot.Socket().Close();
    ASSERT_FALSE(h.AcceptResume().empty());
    EXPECT_DEATH(
        {
            RelayCheckPolicy::SetAbortOnFailure(true);
            RelayCheckPolicy::FailCheck("resend buffer holds more packets than the game sent");
            h.bot.Send(wire::BuildResumeAnswer(0));
            h.StepUntil([] { return false; });
        },
        "Internal error: resend buffer holds more packets than the game sent");
}

}  // namespace
