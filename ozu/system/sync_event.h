#pragma once
// An event that lets one thread wake another, with timed waits on the monotonic clock.
// Create is called once, before any Set or Wait; Set and Wait may then be called from any thread.
// An auto-reset event releases one waiter per Set and a successful wait consumes the signal; a
// manual-reset event stays signalled and releases every waiter.

#include <pthread.h>

#include <cstdint>

#include "ozu/rtl/result.h"

namespace ozu {
namespace detail {

// Initialises condition on CLOCK_MONOTONIC; on success *initialised points to it. A failure leaves
// the condition uninitialised and returns the errno result of the failing call.
result_t InitMonotonicCondition(pthread_cond_t& condition, pthread_cond_t*& initialised);

}  // namespace detail

class SyncEvent {
public:
    SyncEvent();
    ~SyncEvent();
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    result_t Create(bool autoReset);
    void Set();
    // Waits until signalled or until the time is up. sOk when signalled, sFalse when the time ran
    // out, the errno result when the clock or the wait failed. The caller re-examines its own state.
    result_t Wait(uint32_t milliseconds);

private:
    friend class Thread;

    pthread_mutex_t m_mutex;
    pthread_cond_t m_conditionStorage;
    pthread_cond_t* m_condition = nullptr;  // null until Create succeeded
    bool m_autoReset = false;
    bool m_signalled = false;
};

}  // namespace ozu
