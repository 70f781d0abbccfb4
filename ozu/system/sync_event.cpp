/*
 * A flag under a mutex holds the signal, and the condition variable merely wakes waiters to look
 * at the flag again. A Set that comes before a Wait is therefore kept, and several Sets with no
 * Wait between them count as one. Create must have succeeded first, as Set and Wait use the
 * condition it makes.
 */
#include "ozu/system/sync_event.h"

#include <cerrno>
#include <ctime>

namespace ozu {
namespace detail {

result_t InitMonotonicCondition(pthread_cond_t& condition, pthread_cond_t*& initialised) {
    pthread_condattr_t attributes;
    int error = pthread_condattr_init(&attributes);
    if (error != 0) {
        return ResultFromErrno(error);
    }
    // Must be the clock from which Wait takes its deadline; the default is the realtime clock,
    // whose readings do not compare with it.
    error = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (error == 0) {
        error = pthread_cond_init(&condition, &attributes);
    }
    const int destroyError = pthread_condattr_destroy(&attributes);
    if (error == 0) {
        // Set even if destroying the attributes failed, because the condition exists by then and
        // the destructor has to destroy it.
        initialised = &condition;
        error = destroyError;
    }
    return ResultFromErrno(error);
}

}  // namespace detail

SyncEvent::SyncEvent() {
    pthread_mutex_init(&m_mutex, nullptr);
}

SyncEvent::~SyncEvent() {
    if (m_condition != nullptr) {
        pthread_cond_destroy(m_condition);
    }
    pthread_mutex_destroy(&m_mutex);
}

result_t SyncEvent::Create(bool autoReset) {
    m_autoReset = autoReset;
    return detail::InitMonotonicCondition(m_conditionStorage, m_condition);
}

void SyncEvent::Set() {
    pthread_mutex_lock(&m_mutex);
    m_signalled = true;
    if (m_autoReset) {
        pthread_cond_signal(m_condition);
    } else {
        pthread_cond_broadcast(m_condition);
    }
    pthread_mutex_unlock(&m_mutex);
}

result_t SyncEvent::Wait(uint32_t milliseconds) {
    timespec deadline{};
    result_t clockResult = sOk;
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
        clockResult = ResultFromErrno(errno);
    } else {
        // The deadline is fixed once, so early wake-ups do not lengthen the wait. 1500 ms from
        // 700000000 ns past a second gives 1200000000 ns, which carries into two seconds more and
        // 200000000 ns.
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_nsec -= 1000000000;
            ++deadline.tv_sec;
        }
    }
    result_t result = sFalse;
    pthread_mutex_lock(&m_mutex);
    for (;;) {
        if (m_signalled) {
            if (m_autoReset) {
                m_signalled = false;
            }
            result = sOk;
            break;
        }
        // Tested after the flag, so a signal already set wins over a failed clock reading.
        if (OZU_FAILED(clockResult)) {
            result = clockResult;
            break;
        }
        const int error = pthread_cond_timedwait(m_condition, &m_mutex, &deadline);
        if (error == ETIMEDOUT) {
            break;
        }
        if (error != 0) {
            result = ResultFromErrno(error);
            break;
        }
    }
    pthread_mutex_unlock(&m_mutex);
    return result;
}

}  // namespace ozu
