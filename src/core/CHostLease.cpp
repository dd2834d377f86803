#include "core/CHostLease.h"

#include <atomic>
#include <thread>

#include "core/CProxyHost.h"

namespace {

// Sequentially consistent with the loads and stores of gProxyHost here: a
// hold counted after the worker's check comes after the host was unpublished
// in the one order of these operations, so it reads null.
std::atomic<int> gHolders{0};

}  // namespace

CHostLease::CHostLease() {
    gHolders.fetch_add(1, std::memory_order_seq_cst);
    host = gProxyHost.load(std::memory_order_seq_cst);
}

CHostLease::~CHostLease() {
    gHolders.fetch_sub(1, std::memory_order_release);
}

void CHostLease::WaitForHolders() {
    // A hold lasts a few lookups, never a connect: the wait is short.
    while (gHolders.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
}
