// A policy whose every decision the test sets beforehand, and a fixture that
// gives each test a fresh network with that policy installed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/SimNetwork.h"
#include "platform/Sockets.h"

// Answers each question the simulated network asks (how a connect ends, how much a send or a read
// takes, how long bytes are held) from plain fields that a test may change between calls, and adds
// up what the network reports back. The fixture below installs its own instance before a test body
// runs and takes it out afterwards, so a field set in the body counts from the network's next
// question on. Its helpers look at raw handles with zero timeouts.
class ScriptedPolicy : public platform::sim::Policy {
public:
    platform::sim::ConnectDecision OnConnect(const platform::sim::Link&) override {
        ++connects;
        return connect;
    }
    std::size_t SendSize(const platform::sim::Link&, std::size_t offered) override {
        // Zero means no limit, so this field cannot script a send that takes nothing; a test
        // overrides the method for that. With a limit of 100, an offer of 250 gives 100 and one of
        // 50 gives 50.
        return sendLimit == 0 ? offered : std::min(offered, sendLimit);
    }
    uint32_t DeliverySteps(const platform::sim::Link&, std::size_t) override { return holdSteps; }
    std::size_t ReadSize(const platform::sim::Link&, std::size_t available) override {
        return readLimit == 0 ? available : std::min(available, readLimit);
    }
    platform::sim::LateBytes OnCloseInFlight(const platform::sim::Link& link, bool abortive,
                                             std::size_t bytes) override {
        // Counted whichever answer follows, so a test can check the held bytes even when the base
        // class decides.
        lateBytes += bytes;
        return useLate ? late : Policy::OnCloseInFlight(link, abortive, bytes);
    }
    void OnLateBytesRead(const platform::sim::Link&, std::size_t bytes) override {
        lateRead += bytes;
    }

    platform::sim::ConnectDecision connect;
    std::size_t sendLimit = 0;  // 0: whole sends
    uint32_t holdSteps = 0;
    std::size_t readLimit = 0;  // 0: everything readable
    bool useLate = false;
    platform::sim::LateBytes late;

    int connects = 0;
    std::size_t lateBytes = 0;
    std::size_t lateRead = 0;
};

class SimNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        platform::sim::ResetNetwork(7);
        platform::sim::SetPolicy(&policy);
    }
    void TearDown() override {
        // The policy is a member of this fixture and dies with it, so the network has to let go of
        // the pointer first.
        platform::sim::SetPolicy(nullptr);
        platform::sim::ResetNetwork(0);
    }

    // Steps the network until the handle is readable, at most `steps` times.
    static bool ReadableWithin(platform::SocketHandle handle, int steps) {
        // Looks steps + 1 times but steps the network at most `steps` times: with 0 it looks once
        // and moves nothing.
        for (int i = 0; i <= steps; ++i) {
            platform::SocketSet set;
            set.Add(handle);
            if (platform::WaitReadable(set, 0) == 1) {
                return true;
            }
            if (i < steps) {
                platform::sim::Step();
            }
        }
        return false;
    }

    static bool Writable(platform::SocketHandle handle) {
        platform::SocketSet set;
        set.Add(handle);
        return platform::WaitWritable(set, 0) == 1;
    }

    // One receive: the bytes, or "<end>", "<would-block>" or "<error n>".
    static std::string ReceiveOnce(platform::SocketHandle handle, int size = 4096) {
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const int received = platform::Receive(handle, &buffer[0], size);
        if (received > 0) {
            return buffer.substr(0, static_cast<std::size_t>(received));
        }
        if (received == 0) {
            return "<end>";
        }
        const int error = platform::LastSocketError();
        if (error == platform::kErrorWouldBlock) {
            return "<would-block>";
        }
        return "<error " + std::to_string(error) + ">";
    }

    ScriptedPolicy policy;
};
