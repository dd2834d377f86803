/*
 * Starts detached threads, carrying the entry function and its argument to the new thread in a
 * small heap record.
 */
#include "platform/Thread.h"

#include <pthread.h>

#include <new>

namespace platform {
namespace {

struct Start {
    ThreadEntry entry;
    void* argument;
};

void* Run(void* raw) {
    // The record is copied and freed before the entry runs, so nothing leaks even if the entry
    // never returns.
    const Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.entry(start.argument);
    return nullptr;
}

}  // namespace

bool StartDetachedThread(ThreadEntry entry, void* argument) {
    Start* start = new (std::nothrow) Start{entry, argument};
    if (start == nullptr) {
        return false;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, Run, start);
    pthread_attr_destroy(&attributes);
    // Once creation succeeds the new thread owns the record and may already have freed it; only a
    // failed creation leaves it to be deleted here.
    if (result != 0) {
        delete start;
        return false;
    }
    return true;
}

}  // namespace platform
