// Fixed plans the simulator keeps passing: one for each way a run may end,
// and every plan that once broke an invariant. Plans are kept as text, so a
// change to how seeds make plans leaves them as they are.
#include <gtest/gtest.h>

#include "FaultAdapter.h"
#include "FaultPlan.h"
#include "SimWorld.h"

namespace {

RunResult RunText(const std::string& text) {
    FaultPlan plan;
    EXPECT_TRUE(FaultPlan::Parse(text, &plan)) << text;
    std::unique_ptr<FaultAdapter> adapter = MakeFaultAdapter();
    return SimWorld::RunPlan(plan, *adapter);
}

struct FixedPlan {
    const char* what;
    const char* ending;
    uint32_t leastBreaks;
    const char* plan;
};

const FixedPlan kFixedPlans[] = {
    {"a replay cut short, then two more breaks, all resumed", "alive", 3,
     "steps-seed=10905525725756348110 slots=2 interval=250 lobby=454 ack=7166 away=1 give-up=24 "
     "length=148 step-limit=0 73.038:replay-cut:5 74.844:close 142.226:close"},
    {"the game leaves before the breaks", "game left", 0,
     "steps-seed=7191089600892374487 slots=0 interval=250 lobby=1608 ack=4046 away=1 give-up=19 "
     "length=359 step-limit=0 116.886:game-leave 218.906:lag:10.314 227.334:close "
     "267.882:refuse-resume:8.949 297.268:close 352.459:rst"},
    {"more breaks than the resume limit", "resume limit", 6,
     "steps-seed=9753551079159975941 slots=0 interval=250 lobby=847 ack=2570 away=0 give-up=7 "
     "length=272 step-limit=0 47.048:silence:9.785 85.953:close 96.56:refuse-resume:15.415 "
     "190.098:close 194.041:close 201.067:close 205.05:close 257.073:after-resume:2.638 "
     "257.305:close 260.19:answer-close 261.232:close"},
    {"a resume refused after a cut replay", "rejected", 1,
     "steps-seed=3174492301114349736 slots=2 interval=1000 lobby=1769 ack=7091 away=1 give-up=23 "
     "length=304 step-limit=0 197.698:replay-cut:3 198.613:close 199.143:reject"},
    {"the resume port refuses until the window has run out; the game gives up", "game left", 1,
     "steps-seed=5 slots=0 interval=500 lobby=100 ack=5000 away=1 give-up=3 length=200 "
     "3:refuse-resume:150 3.5:close"},
    // A hung resume connection that ends is a failed attempt, not a break.
    {"every resume connection hangs, then one answers late", "alive", 1,
     "steps-seed=77 slots=1 interval=250 lobby=500 ack=3000 away=1 give-up=10 length=90 "
     "5:hang-resume:35 5.2:rst 50:drop-resume:12:read 50.1:close"},
    {"the settling starts in the step in which a silence is taken for a break", "alive", 1,
     "steps-seed=1754722856401369449 slots=2 interval=500 lobby=2085 ack=11182 away=0 give-up=0 "
     "length=355 step-limit=1037 340.159:refuse-resume:17.31 341.278:silence:12.649"},
    {"a misbehaving host bot's garbage ends the relay after two breaks", "bad frame from host bot",
     2,
     "steps-seed=3862451295121781644 slots=1 interval=100 lobby=235 ack=2703 away=1 give-up=16 "
     "length=121 step-limit=0 misbehave=17554102110918544229 22.264:close 22.954:silence:10.298 "
     "48.99:close 67.141:answer-close 67.312:close 67.836:replay-cut:4 68.283:after-resume:1.464 "
     "69.404:close 69.68:close 75.8:stray 81.776:stray 86.356:stray 86.494:stray"},
    {"a misbehaving host bot rejects the player mid-game", "rejected", 0,
     "steps-seed=10451216379200822465 slots=3 interval=100 lobby=239 ack=3940 away=1 give-up=23 "
     "length=254 step-limit=0 misbehave=3081251696030599739 218.736:answer-close"},
    // Caught answers taken outside a resume, lag packets misread, extras
    // without their top-up and messages of unknown ids taken for bad frames.
    {"a misbehaving host bot's whole game without a break", "alive", 0,
     "steps-seed=5833679380957638813 slots=1 interval=2000 lobby=508 ack=11130 away=0 "
     "give-up=21 length=328 step-limit=0 misbehave=16817904417810582091"},
    {"a misbehaving host bot repeats its resume answers through four breaks", "alive", 4,
     "steps-seed=14180207640020093695 slots=1 interval=250 lobby=975 ack=6859 away=1 "
     "give-up=19 length=139 step-limit=0 clock=4294934219 misbehave=12124548990435724389 "
     "17.949:silence:61.509 19.476:after-resume:2.026 21.25:close 22.248:silence:16.757 "
     "81.032:answer-close 81.959:rst"},
    {"a misbehaving host bot's lag screens for two players through outage minutes", "alive", 2,
     "steps-seed=10034679062275131300 slots=2 interval=250 lobby=1485 ack=9838 away=1 "
     "give-up=19 length=160 step-limit=0 misbehave=8468807284450548405 "
     "21.124:refuse-resume:213.174 24.784:close 27.016:answer-close 27.807:rst 30.968:rst "
     "88.752:hang-resume:14.416 90.114:refuse-resume:26.515 113.52:rst 127.133:alert"},
    {"silences at the silence limit and past the outage minute", "alive", 2,
     "steps-seed=91 slots=2 interval=100 lobby=0 ack=12000 away=0 give-up=30 length=240 "
     "10:silence:15.5 60:silence:61 62:drop-resume:20:rst"},
    // Over the simulated network: a line that goes down across breaks holds
    // an attempt's connects and its resume request; the connects race when
    // it is back, and the attempts given up must not deliver late.
    {"a line down across breaks and a replay cut; the connects race", "alive", 4,
     "steps-seed=2092789425003139053 slots=1 interval=2000 lobby=1671 ack=9571 away=1 give-up=24 "
     "length=243 step-limit=0 103.086:close 106.453:lag:2.449 194.92:close "
     "196.293:replay-cut:0 196.652:close 196.808:rst"},
    {"an attempt given up with bytes still held; the game drops", "game left", 2,
     "steps-seed=6443721252915813847 slots=0 interval=500 lobby=2509 ack=7637 away=1 give-up=15 "
     "length=279 step-limit=0 16.755:close 128.487:answer-close 129.341:rst 131.678:game-drop"},
    // The relay ends on the host bot's bad frame before it reads the game's
    // end in the same step: it owes the host bot no leave.
    {"the game drops in the step a misbehaving host bot's bad frame ends the relay", "game left", 0,
     "steps-seed=10268516125286801458 slots=1 interval=1000 lobby=268 ack=1276 away=1 give-up=23 "
     "length=214 step-limit=0 clock=4294699241 misbehave=217350962937427419 "
     "4.337:refuse-resume:20.192 10.35:game-drop 28.262:stray 120.135:stray 154.678:stray "
     "164.634:close 166.61:stray 175.322:stray"},
    // A window of a few hundred bytes holds back a long replay; the game
    // drops behind it, and its leave cannot leave before the relay ends.
    {"the game drops while a small window holds back the replay", "game left", 1,
     "steps-seed=12061900343300067191 slots=1 interval=2000 lobby=338 ack=9234 away=1 give-up=8 "
     "length=230 step-limit=0 misbehave=9599694757811618261 decoys-before=9 window=368 "
     "5.814:lag:9.445 9.131:rst 12.592:game-drop 14.973:close 17.533:lag:2.828 "
     "47.802:stall-bot:34.042 95.367:stall-bot:18.919 135.01:stall-bot:9.71"},
    // The outage timer wraps its empty slot in the lag screen in the step
    // the host bot's own end of lag arrives, byte for byte like the relay's.
    {"the outage timer runs as the host bot's lag screen ends", "alive", 2,
     "steps-seed=9457155512635338272 slots=2 interval=2000 lobby=2062 ack=11618 away=0 give-up=11 "
     "length=106 step-limit=0 misbehave=2581801853864427777 decoys-before=4 "
     "43.116:refuse-resume:44.997 45.693:rst 88.822:replay-cut:2 90.339:rst 91.812:lag:11.251"},
    // The link times out in the step the game drops: the relay's leave goes
    // on a resume connection the host bot has not taken up.
    {"the game drops as the link times out", "game left", 3,
     "steps-seed=7198280568720696910 slots=3 interval=500 lobby=1683 ack=9639 away=0 give-up=26 "
     "length=382 step-limit=0 misbehave=7371746494662048001 decoys-after=6 background=1 "
     "lobby-alert=1 78.7:replay-cut:1 80.003:close 80.085:close 129.861:silence:10.712 "
     "143.652:game-drop 146.263:answer-close 147.387:rst 175.612:hang-resume:37.94"},
};

TEST(SimFixedPlans, HoldEveryInvariantAndEndAsPlanned) {
    for (const FixedPlan& fixed : kFixedPlans) {
        SCOPED_TRACE(fixed.what);
        const RunResult result = RunText(fixed.plan);
        EXPECT_FALSE(result.violated) << result.violation.invariant << " at step "
                                      << result.failedStep << ": " << result.violation.detail;
        EXPECT_EQ(fixed.ending, result.ending);
        EXPECT_GE(result.breaks, fixed.leastBreaks);
    }
}

// Plans that broke an invariant over the simulated network, each through a
// network trouble the world had not allowed for. They hold on both networks.
const struct {
    const char* what;
    const char* plan;
} kSimulatedNetworkPlans[] = {
    // The settling ends a pause in the host bot's reading: it reads the
    // acknowledgements of the whole pause at once, in a step that took no
    // time.
    {"acknowledgements read at once when a pause in reading ends",
     "steps-seed=16791100392127338120 slots=1 interval=2000 lobby=919 ack=9028 away=1 give-up=3 "
     "length=347 step-limit=0 misbehave=12018960174968481229 decoys-before=8 background=1 "
     "83.917:stall-bot:18.676 230.095:stall-bot:37.575 312.571:stall-bot:37.406"},
    // With all 256 players listed the relay's own lag screen has no start
    // around its empty slot; the host bot's end of lag comes in that step.
    {"the outage timer with every player under a lag screen",
     "steps-seed=12645625721554088804 slots=3 interval=250 lobby=250 ack=6277 away=0 give-up=2 "
     "length=65 step-limit=0 clock=4294906014 misbehave=11088907831841395453 "
     "4.993:refuse-resume:193.037 14.344:lag:5.262 18.187:silence:14.135 47.095:silence:16.648 "
     "50.3:drop-resume:1.763:close"},
    // A window of 262 bytes holds the acknowledgement behind a long replay.
    {"a long replay through a small window delays the acknowledgements",
     "steps-seed=16742285726875977335 slots=3 interval=1000 lobby=2979 ack=6582 away=1 give-up=0 "
     "length=272 step-limit=0 decoys-after=4 window=262 95.093:refuse-resume:93.942 "
     "168.413:silence:125.049 168.87:refuse-resume:124.376 169.806:hang-resume:1.389 "
     "207.332:hang-resume:36.253"},
    // Rejects and calls behind a frame no reader can cut are never taken.
    {"a reject behind a misbehaving host bot's bad frame",
     "steps-seed=1454221459411737436 slots=0 interval=100 lobby=1703 ack=1544 away=1 give-up=23 "
     "length=388 step-limit=0 misbehave=13362717452663063743 background=1 lobby-alert=1 "
     "23.045:close 43.919:silence:125.823 91.916:close 284.024:stray"},
    {"an alert flood behind a misbehaving host bot's bad frame",
     "steps-seed=1769315707690335541 slots=1 interval=500 lobby=976 ack=7410 away=1 give-up=4 "
     "length=102 step-limit=0 misbehave=3476660254323333873 6.107:after-resume:1.651 7.714:rst "
     "10.03:silence:185.647 28.394:rst"},
    {"a reject overtaken by the reset its own close draws",
     "steps-seed=11053032368022312106 slots=2 interval=2000 lobby=2940 ack=4892 away=0 give-up=23 "
     "length=89 step-limit=0 6.745:close 31.567:answer-close 48.304:reject 48.761:lag:1.705 "
     "49.141:rst 56.555:after-resume:0.015 59.817:close 59.962:refuse-resume:42.223"},
    {"chat lines of two attempts held back to arrive together",
     "steps-seed=16131642490454702249 slots=1 interval=500 lobby=1129 ack=6938 away=0 give-up=19 "
     "length=179 step-limit=0 63.502:answer-close 64.992:close 88.203:silence:185.737 "
     "91.336:replay-cut:1 92.37:silence:14.24 94.466:after-resume:1.774 95.798:rst "
     "118.446:refuse-resume:3.256"},
    {"the last acknowledgement read in small chunks while settling",
     "steps-seed=2570829354940271745 slots=0 interval=2000 lobby=414 ack=1474 away=1 give-up=24 "
     "length=384 step-limit=0 41.09:close 44.893:drop-resume:18.904:rst "
     "46.227:refuse-resume:43.736 50.206:rst 363.135:reject 364.134:rst "
     "364.203:hang-resume:32.256 364.375:refuse-resume:20.327"},
    {"the last acknowledgement behind bytes still held",
     "steps-seed=614480483733483466 slots=2 interval=1000 lobby=1340 ack=5195 away=1 give-up=16 "
     "length=28 step-limit=0 2.598:rst 4.673:answer-close 5.256:close"},
    {"sends to the game cut short until two attempts' chat lines met",
     "steps-seed=2091505320275383760 slots=0 interval=100 lobby=1646 ack=9207 away=1 give-up=17 "
     "length=84 step-limit=0 8.56:answer-close 9.843:rst 22.091:drop-resume:2.456:rst 25.691:rst "
     "29.221:drop-resume:9.594:rst 43.036:close 43.909:close 44.354:rst 48.144:after-resume:0.753 "
     "51.595:drop-resume:32.878:close 64.618:close"},
    {"acknowledgements of the old link read after a dropped resume request",
     "steps-seed=2449799792144233417 slots=2 interval=100 lobby=116 ack=9724 away=1 give-up=25 "
     "length=207 step-limit=0 26.468:rst 45.163:drop-resume:28.839:read 50.591:silence:16.988"},
    {"a lag of a fraction of a second amid cut replays and a hung resume port",
     "steps-seed=8002632957150753907 slots=1 interval=2000 lobby=137 ack=6257 away=1 give-up=20 "
     "length=93 step-limit=260 3.849:close 4.78:answer-close 6.295:rst 19.639:replay-cut:3 "
     "23.523:hang-resume:38.461 34.629:answer-close 34.813:rst 36.137:lag:0.141 "
     "48.355:refuse-resume:37.346"},
    {"a break after a time slot that came before the handshake answer",
     "steps-seed=5243287810417536467 slots=0 interval=500 lobby=360 ack=5014 away=1 give-up=5 "
     "length=43 step-limit=0 4.295:rst 36.5:reject 38.172:rst 39.912:silence:9.284"},
};

TEST(SimFixedPlans, PlansFoundOverTheSimulatedNetworkHoldEveryInvariant) {
    for (const auto& fixed : kSimulatedNetworkPlans) {
        SCOPED_TRACE(fixed.what);
        const RunResult result = RunText(fixed.plan);
        EXPECT_FALSE(result.violated) << result.violation.invariant << " at step "
                                      << result.failedStep << ": " << result.violation.detail;
        EXPECT_FALSE(result.ending.empty());
    }
}

TEST(SimFixedPlans, TheSamePlanGivesTheSameTrace) {
    for (uint64_t seed = 1; seed <= 25; ++seed) {
        const std::string text = FaultPlan::FromSeed(seed).ToText();
        const RunResult first = RunText(text);
        const RunResult second = RunText(text);
        EXPECT_EQ(first.traceHash, second.traceHash) << text;
        EXPECT_EQ(first.steps, second.steps) << text;
    }
}

TEST(SimPlanText, EverySeedsPlanReadsBackAsItself) {
    for (uint64_t seed = 1; seed <= 2000; ++seed) {
        const FaultPlan plan = FaultPlan::FromSeed(seed);
        FaultPlan read;
        ASSERT_TRUE(FaultPlan::Parse(plan.ToText(), &read)) << plan.ToText();
        EXPECT_EQ(plan.ToText(), read.ToText());
    }
}

TEST(SimPlanText, MalformedPlansAreRefused) {
    const char* const kBad[] = {
        "slots=",        "slots=300",       "interval=0",         "away=2",
        "length=1.2345", "colour=3",        "5:explode",          "5:silence",
        "5:silence:x",   "5:drop-resume:3", "5:drop-resume:3:ff", "5:replay-cut",
        "5:close:3",     "x:close",         "5:replay-cut:-1",    "steps-seed=1.5",
    };
    for (const char* text : kBad) {
        FaultPlan plan;
        EXPECT_FALSE(FaultPlan::Parse(text, &plan)) << text;
    }
    FaultPlan plan;
    ASSERT_TRUE(FaultPlan::Parse("slots=3 length=12.5 7.25:drop-resume:3:read 1:close", &plan));
    EXPECT_EQ(3, plan.emptySlotLimit);
    EXPECT_EQ(12500u, plan.lengthMs);
    ASSERT_EQ(2u, plan.faults.size());
    EXPECT_EQ(1000u, plan.faults[0].atMs);
    EXPECT_EQ(PlanFaultKind::kDropResume, plan.faults[1].kind);
    EXPECT_EQ(ResumeDropMode::kAfterRequest, plan.faults[1].dropMode);
    EXPECT_EQ(3000u, plan.faults[1].lengthMs);
}

}  // namespace
