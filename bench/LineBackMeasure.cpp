#include "bench/LineBackMeasure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "bench/BenchFixture.h"
#include "support/posix/PrivateNetwork.h"

namespace bench {
namespace {

// The line comes back within the first attempt or early in the second.
constexpr int kEarliestReturnMs = 500;
constexpr int kLatestReturnMs = 12000;
// A relay resumes five times at most; a fresh one takes over before that.
constexpr int kResumesPerRelay = 4;
constexpr int kMaxSamples = 32;

// What the child hands back through its pipe.
struct Report {
    int count;
    double seconds[kMaxSamples];
    char skipped[128];
};

// The resume connection that carries the request: a connect of the proxy's
// that lost the race may be queued before it, and is closed by the proxy.
bool TakeResume(const Fixture& fixture, Session& session, Clock::time_point* accepted) {
    for (int tries = 0; tries < 4; ++tries) {
        Fd resumed = AcceptWithin(fixture.resumeListener, 20000);
        if (tries == 0) {
            *accepted = Clock::now();
        }
        if (!resumed.IsOpen()) {
            return false;
        }
        session.bot = std::move(resumed);
        session.botIn.Clear();
        ByteArray packet;
        if (session.botIn.NextOf(wire::kReconnectHeader, wire::kResume, packet)) {
            // The losers the proxy reset stay queued: taken now, so that
            // they neither fill the queue nor pass for the next resume.
            while (AcceptWithin(fixture.resumeListener, 0).IsOpen()) {
            }
            return true;
        }
    }
    return false;
}

void Measure(const Plan& plan, Report* report) {
    PrivateNetwork network;
    std::string why;
    if (!network.Enter(&why)) {
        std::snprintf(report->skipped, sizeof report->skipped, "%s", why.c_str());
        return;
    }
    const uint32_t seed = std::random_device()();
    std::fprintf(stderr, "relay-bench: line back, seed %u\n", seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> returnAfter(kEarliestReturnMs, kLatestReturnMs);

    Fixture fixture;
    const uint16_t resumePort = LocalPort(fixture.resumeListener);
    std::unique_ptr<Session> session;
    uint32_t slot = 0;
    const int samples = std::min(plan.lineBackSamples, kMaxSamples);
    for (int sample = 0; sample < samples; ++sample) {
        if (sample % kResumesPerRelay == 0) {
            if (session) {
                Close(fixture, session);
            }
            session = fixture.Open(Path::kProxy);
            StartGame(*session, true, resumePort, 3);
            slot = 0;
        }
        // A relay that ended (the last session's) may have reached the resume
        // port on its way out: nothing queued there belongs to this break.
        while (AcceptWithin(fixture.resumeListener, 0).IsOpen()) {
        }
        // The link ends; every attempt of the proxy then meets a dead line.
        // Only new connections are dropped: the end of a resumed link, on
        // the same port, must still reach the proxy.
        if (!network.SilenceConnects(kBotAddress, resumePort)) {
            Fail("line back: nft cannot drop the resume port's packets");
        }
        session->bot.Close();
        const int returnMs = returnAfter(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(returnMs));
        network.Restore();
        const Clock::time_point back = Clock::now();
        Clock::time_point accepted;
        if (!TakeResume(fixture, *session, &accepted)) {
            Fail("line back: no resume after the line came back");
        }
        report->seconds[report->count] = Micros(back, accepted) / 1e6;
        std::fprintf(stderr, "relay-bench: line back %d ms after the break: resume %.3f s later\n",
                     returnMs, report->seconds[report->count]);
        ++report->count;

        ByteArray answer = wire::BuildResumeAnswer(0);
        AppendBytes(answer, TimeSlot(++slot));
        if (!SendAll(session->bot, answer) || !AwaitTimeSlot(session->gameIn, slot)) {
            Fail("line back: the resumed link does not carry the game");
        }
    }
    Close(fixture, session);
}

}  // namespace

LineBack MeasureLineBackApart(const Plan& plan) {
    int channel[2];
    if (pipe(channel) != 0) {
        Fail("pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Report report{};
        Measure(plan, &report);
        const ssize_t written = write(channel[1], &report, sizeof report);
        _exit(written == sizeof report ? 0 : 1);
    }
    close(channel[1]);
    Report report{};
    const ssize_t got = read(channel[0], &report, sizeof report);
    close(channel[0]);
    waitpid(child, nullptr, 0);
    if (got != sizeof report) {
        Fail("line back: the measuring process did not report");
    }
    LineBack result;
    result.seconds.assign(report.seconds, report.seconds + report.count);
    result.skipped = report.skipped;
    return result;
}

}  // namespace bench
