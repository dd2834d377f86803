// Makes a failing plan smaller while the same invariant still fails: drops
// faults, shortens them, and cuts the run's steps. Each candidate runs in a
// child process, so a candidate that stops the process (a broken relay
// check) is judged like any other.
#pragma once

#include <cstdint>
#include <string>

#include "FaultPlan.h"

// The invariant a plan breaks ("" when it holds); "relay-check" when the run
// aborted the process, "sanitizer" when it exited non-zero without an answer,
// "signal-N" when another signal ended it.
std::string FailingInvariantIsolated(const FaultPlan& plan, uint32_t* failedStep);

FaultPlan ShrinkPlan(const FaultPlan& failing, const std::string& invariant, uint32_t failedStep,
                     uint32_t* runs);
