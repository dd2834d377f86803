/*
 * Runs the alert of a real CProxyHost against recorded system services and checks the exact order
 * of what it asks for. StartAlertSound reaches StartThread, which runs the alert's entry on a real
 * std::thread; that thread's sounds, key events and sleeps land in one shared list under a mutex.
 * A test must call JoinAll before it reads the list or the key states, because those reads take no
 * lock. Holding threads back lets a test act between the request for an alert and its run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CAttentionAlert.h"
#include "core/CProxyHost.h"
#include "support/TempDirectory.h"

namespace {

constexpr uint8_t kNumLock = 0x90;
constexpr uint8_t kCapsLock = 0x14;
constexpr uint8_t kScrollLock = 0x91;
// The order matters: the expected lists are built by walking this array and are compared event by
// event.
const uint8_t kLockKeys[] = {kNumLock, kCapsLock, kScrollLock};

// Records what an alert asks of the system, as one ordered list of events.
// The keyboard either toggles a lock key on each press and release, like a
// real one, or is frozen in its starting state.
class RecordingServices : public AlertServices {
public:
    platform::WindowHandle foregroundWindow = nullptr;
    platform::WindowHandle gameWindow = nullptr;
    std::string searchedTitle;
    bool frozenKeyboard = false;

    // A std::thread destroyed while still joinable ends the program, and a running alert still
    // uses the members below.
    ~RecordingServices() override { JoinAll(); }

    platform::WindowHandle ForegroundWindow() override { return foregroundWindow; }
    platform::WindowHandle FindWindowByTitle(const std::string& title) override {
        searchedTitle = title;
        return gameWindow;
    }
    // The start is counted even when the thread is held back, and success is reported either way,
    // so the alert sees a held thread as one that has not finished.
    bool StartThread(platform::ThreadEntry entry, void* argument) override {
        std::lock_guard<std::mutex> guard(mutex);
        ++threadsStarted;
        if (holdThreads) {
            held.push_back({entry, argument});
        } else {
            threads.emplace_back(entry, argument);
        }
        return true;
    }
    void PlaySoundFile(const std::string& path) override { Record("sound " + path); }
    void ReadKeyboardState(uint8_t state[256]) override {
        std::lock_guard<std::mutex> guard(mutex);
        std::copy(keyboard, keyboard + 256, state);
    }
    void SendKeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) override {
        // Record takes the same non-recursive mutex, so it must return before the guard below is
        // made; the other order would deadlock.
        Record(KeyEvent(virtualKey, scanCode, flags));
        std::lock_guard<std::mutex> guard(mutex);
        // Only the release flips the low bit, the one KoyOn reads, so a full press of two events
        // changes the key once.
        if (!frozenKeyboard && (flags & platform::kKeyEventKeyUp) != 0) {
            keyboard[virtualKey] ^= 1;
        }
    }
    // Returns at once: 20 cycles of 500 ms would otherwise hold a test up for ten seconds.
    void Sleep(uint32_t milliseconds) override { Record("sleep " + std::to_string(milliseconds)); }

    static std::string KeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) {
        return "key " + std::to_string(virtualKey) + " scan " + std::to_string(scanCode) +
               " flags " + std::to_string(flags);
    }

    // SetKey and KeyOn take no lock; call them only while no alert thread runs.
    void SetKey(uint8_t virtualKey, bool on) { keyboard[virtualKey] = on ? 1 : 0; }
    bool KeyOn(uint8_t virtualKey) const { return (keyboard[virtualKey] & 1) != 0; }

    // Threads started from now on wait for RunHeld.
    void HoldThreads() { holdThreads = true; }
    // Starts what was held, in the order it was asked for. Holding stays switched on, so an alert
    // requested later needs another RunHeld.
    void RunHeld() {
        for (const auto& start : held) {
            threads.emplace_back(start.first, start.second);
        }
        held.clear();
    }
    // Takes no lock, since the threads being joined need the mutex to finish. Emptying the list
    // lets TearDown and the destructor call this again without joining a thread twice.
    void JoinAll() {
        for (std::thread& thread : threads) {
            thread.join();
        }
        threads.clear();
    }

    int threadsStarted = 0;
    std::vector<std::string> events;

private:
    void Record(const std::string& event) {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(event);
    }

    // Guards the events, the keyboard and the thread lists against alert threads that run side by
    // side.
    std::mutex mutex;
    uint8_t keyboard[256] = {};
    bool holdThreads = false;
    std::vector<std::pair<platform::ThreadEntry, void*>> held;
    std::vector<std::thread> threads;
};

// A proxy host on a free port whose module directory is a fresh folder.
class AttentionAlertTest : public testing::Test {
protected:
    void SetUp() override {
        ProxySettings settings;
        settings.listenPort = 0;
        settings.moduleDirectory = directory.WithSeparator();
        settings.alertServices = &services;
        host = std::make_unique<CProxyHost>(nullptr, settings);
        alert = &host->GetAlert();
    }

    void TearDown() override {
        services.JoinAll();
        host.reset();
    }

    // The host is given a pointer to the services, so they are declared before it and outlive it.
    TempDirectory directory;
    RecordingServices services;
    std::unique_ptr<CProxyHost> host;
    // Belongs to the host and dangles once the host is reset.
    CAttentionAlert* alert = nullptr;
};

// One press is two events, flags 1 for down and 3 for up; the recorded keyboard flips the key on
// the second.
void AppendPress(std::vector<std::string>* events, uint8_t key) {
    events->push_back(RecordingServices::KeyEvent(key, 0x45, 1));
    events->push_back(RecordingServices::KeyEvent(key, 0x45, 3));
}

// What one kind is expected to do: the sound file in the module directory, the number of blinks,
// and the milliseconds the keys stay on in each.
struct AlertKind {
    int kind;
    const char* sound;
    int cycles;
    uint32_t onTime;
};

const AlertKind kKinds[] = {
    {1, "Horn.wav", 20, 500},
    {2, "SentryWard.wav", 10, 200},
};

TEST_F(AttentionAlertTest, GameWindowIsActiveOnlyWhenItIsTheForegroundWindow) {
    int game = 0;
    int other = 0;
    // In the last case both handles are null and so compare equal, yet no game window is active.
    const struct {
        platform::WindowHandle foreground;
        platform::WindowHandle gameWindow;
        bool active;
    } cases[] = {
        {&game, &game, true},    {&other, &game, false},    {&other, nullptr, false},
        {nullptr, &game, false}, {nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        services.foregroundWindow = c.foreground;
        services.gameWindow = c.gameWindow;
        EXPECT_EQ(alert->IsGameWindowActive(), c.active);
    }
    EXPECT_EQ(services.searchedTitle, "Warcraft III");
}

TEST_F(AttentionAlertTest, EachKindPlaysItsSoundAndBlinksTheLockKeysForItsCycles) {
    for (const AlertKind& kind : kKinds) {
        SCOPED_TRACE(kind.kind);
        services.events.clear();
        alert->StartAlertSound(kind.kind);
        services.JoinAll();

        // The sound comes first, then per cycle three presses on, one sleep and three presses off.
        // Kind 1 gives 1 + 20 * (6 + 1 + 6) = 261 events.
        std::vector<std::string> expected{"sound " + directory.WithSeparator() + kind.sound};
        for (int cycle = 0; cycle < kind.cycles; ++cycle) {
            for (uint8_t key : kLockKeys) {
                AppendPress(&expected, key);
            }
            expected.push_back("sleep " + std::to_string(kind.onTime));
            for (uint8_t key : kLockKeys) {
                AppendPress(&expected, key);
            }
        }
        EXPECT_EQ(services.events, expected);
        // Each cycle flips a key twice, so keys that began off end off.
        for (uint8_t key : kLockKeys) {
            EXPECT_FALSE(services.KeyOn(key)) << int{key};
        }
    }
}

TEST_F(AttentionAlertTest, KeysAlreadyInTheWantedStateGetNoEvents) {
    // A keyboard frozen on or off: only the steps that would change a key
    // send events for it.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        services.events.clear();
        services.frozenKeyboard = true;
        for (uint8_t key : kLockKeys) {
            services.SetKey(key, on);
        }
        alert->StartAlertSound(2);
        services.JoinAll();

        std::vector<std::string> expected{"sound " + directory.WithSeparator() + "SentryWard.wav"};
        for (int cycle = 0; cycle < 10; ++cycle) {
            for (uint8_t key : kLockKeys) {
                // Keys frozen off look wrong to every on step, keys frozen on to every off step.
                // Either way a cycle sends six key events and a sleep: 1 + 10 * 7 = 71 events in
                // all.
                if (!on) {
                    AppendPress(&expected, key);
                }
            }
            expected.push_back("sleep 200");
            for (uint8_t key : kLockKeys) {
                if (on) {
                    AppendPress(&expected, key);
                }
            }
        }
        EXPECT_EQ(services.events, expected);
    }
}

TEST_F(AttentionAlertTest, ALockKeyAlreadyOnIsLeftAloneUntilTheFirstOffStep) {
    services.SetKey(kCapsLock, true);
    alert->StartAlertSound(2);
    services.JoinAll();

    // Event 0 is the sound, 1 to 4 are the presses of two keys, 5 is the sleep. The size must be
    // asserted first, as the iterators below would otherwise run past the end.
    ASSERT_GE(services.events.size(), 6u);
    const std::vector<std::string> firstOnStep(services.events.begin() + 1,
                                               services.events.begin() + 6);
    std::vector<std::string> expected;
    AppendPress(&expected, kNumLock);
    AppendPress(&expected, kScrollLock);
    expected.push_back("sleep 200");
    EXPECT_EQ(firstOnStep, expected);
    // The first off step turns Caps Lock off, and its earlier state is not brought back at the
    // end.
    EXPECT_FALSE(services.KeyOn(kCapsLock));
}

TEST_F(AttentionAlertTest, OtherKindsStartNoThread) {
    for (const int kind : {0, 3, -1}) {
        alert->StartAlertSound(kind);
    }
    EXPECT_EQ(services.threadsStarted, 0);
    EXPECT_TRUE(services.events.empty());
}

TEST_F(AttentionAlertTest, TwoAlertsInARowBothRunToTheEnd) {
    alert->StartAlertSound(1);
    alert->StartAlertSound(2);
    services.JoinAll();
    int sounds = 0;
    int sleeps = 0;
    // The two threads may interleave their events in any order, so only the totals are compared.
    for (const std::string& event : services.events) {
        sounds += event.rfind("sound ", 0) == 0 ? 1 : 0;
        sleeps += event.rfind("sleep ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(services.threadsStarted, 2);
    EXPECT_EQ(sounds, 2);
    EXPECT_EQ(sleeps, 20 + 10);
}

TEST_F(AttentionAlertTest, OneAlertOfEachKindRunsAtATime) {
    // Held threads keep both alerts unfinished for as long as the test needs. The refusals
    // therefore show that a kind counts as running from the request, before its thread has done
    // anything.
    services.HoldThreads();
    EXPECT_TRUE(alert->StartAlertSound(2));
    EXPECT_FALSE(alert->StartAlertSound(2)) << "a second request while the first blinks";
    EXPECT_TRUE(alert->StartAlertSound(1)) << "the other kind is not held up";
    EXPECT_FALSE(alert->StartAlertSound(1));
    EXPECT_EQ(services.threadsStarted, 2);
    services.RunHeld();
    services.JoinAll();
    EXPECT_TRUE(alert->StartAlertSound(2)) << "the first has ended";
    services.RunHeld();
    services.JoinAll();
    EXPECT_EQ(services.threadsStarted, 3);
}

TEST_F(AttentionAlertTest, AnAlertThreadNeedsNeitherTheHostNorTheAlertOnceStarted) {
    const std::string expectedSound = "sound " + directory.WithSeparator() + "Horn.wav";
    services.HoldThreads();
    alert->StartAlertSound(1);
    // Destroys the alert before its thread has run a single step. The sound path must therefore
    // travel with the thread's argument, and only the services may still be used.
    host.reset();
    services.RunHeld();
    services.JoinAll();
    ASSERT_FALSE(services.events.empty());
    EXPECT_EQ(services.events.front(), expectedSound);
}

}  // namespace
