// A broken invariant of the relay's own bookkeeping, handled as a release
// handles it: the step that found it goes no further, and the relay ends.
// The checks are made to fail on purpose, so this runs in every build.
#include <gtest/gtest.h>

#include "core/CGameRelay.h"
#include "core/RelayCheckPolicy.h"
#include "core/RelayHarness.h"
#include "sim-common/ReferenceWire.h"

namespace {

class RelayInternalError : public testing::Test {
protected:
    void SetUp() override { RelayCheckPolicy::SetAbortOnFailure(false); }
    void TearDown() override { RelayCheckPolicy::RestoreDefaults(); }
};

// Game actions among the packets.
std::size_t Actions(const std::vector<ByteArray>& packets) {
    std::size_t count = 0;
    for (const ByteArray& packet : packets) {
        count += packet.size() > 1 && packet[0] == 0xF7 && packet[1] == 0x26 ? 1 : 0;
    }
    return count;
}

TEST_F(RelayInternalError, AFailedCheckInTheResumeAnswerStopsItBeforeAnythingReachesThePlayer) {
    const char* const checks[] = {"resend buffer holds more packets than the game sent",
                                  "game packets still waiting at a replay"};
    for (const char* check : checks) {
        SCOPED_TRACE(check);
        RelayHarness h;
        ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
        ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
        // Two actions the host bot never acknowledges, then the link breaks:
        // a sound resume would replay both.
        h.game.Send(wire::BuildAction(1));
        h.game.Send(wire::BuildAction(2));
        ASSERT_TRUE(h.StepUntil([&] { return Actions(h.bot.Pending()) == 2; }));
        h.bot.Socket().Close();
        ASSERT_FALSE(h.AcceptResume().empty());
        ASSERT_TRUE(
            h.StepUntil([&] { return RelayHarness::ChatTexts(h.game.Pending()).size() >= 2; }));
        h.game.Pending().clear();

        RelayCheckPolicy::FailCheck(check);
        h.bot.Send(wire::BuildResumeAnswer(0));
        ASSERT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
        EXPECT_FALSE(h.host->IsRelayActive());
        ASSERT_TRUE(h.StepUntil([&] { return h.game.Closed() && h.bot.Closed(); }));
        RelayCheckPolicy::FailCheck(nullptr);

        EXPECT_TRUE(h.LogHas(std::string("Internal error: ") + check));
        EXPECT_FALSE(h.LogHas("Reconnected to the game"));
        EXPECT_EQ(RelayHarness::ChatTexts(h.game.Pending()), std::vector<std::string>());
        EXPECT_EQ(Actions(h.bot.Pending()), 0u) << "replayed after a broken invariant";
    }
}

}  // namespace
