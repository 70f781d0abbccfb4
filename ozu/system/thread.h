#pragma once
// A worker thread that runs one member function of an object on a POSIX thread until it returns.
// The owner calls Create and Join (or lets the destructor join) from one thread; it tells the body
// to stop by its own means (a flag and an event the body waits on) before joining. The control
// block is shared by the owner and the thread and freed by whichever lets go of it second.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "ozu/rtl/result.h"
#include "ozu/system/sync_event.h"

namespace ozu {

// The body of a Thread; created with new and deleted by the thread once it has run.
class ThreadRunnableBase {
public:
    virtual void* Run() = 0;
    virtual void Delete() = 0;

protected:
    ~ThreadRunnableBase() = default;
};

namespace detail {

template <class Object, class R, class Function>
class ThreadRunnableMemFn;

template <class T, class R>
class ThreadRunnableMemFn<T&, R, R (T::*)()> final : public ThreadRunnableBase {
public:
    ThreadRunnableMemFn(R (T::*function)(), T& object) : m_function(function), m_object(object) {}

    void* Run() override {
        if constexpr (std::is_void_v<R>) {
            (m_object.*m_function)();
            return nullptr;
        } else {
            return reinterpret_cast<void*>(static_cast<intptr_t>((m_object.*m_function)()));
        }
    }
    void Delete() override { delete this; }

private:
    R (T::*m_function)();
    T& m_object;
};

struct ThreadControl {
    SyncEvent finished;  // manual-reset; set once the body has returned
    ThreadRunnableBase* body = nullptr;
    std::atomic<uint32_t> shared{1};  // 1 while both sides hold the block
    pthread_t thread{};
    bool joinable = true;
};

}  // namespace detail

class Thread {
public:
    Thread() = default;
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts (object->*function)() on a new thread. 0x80000041 when the control block cannot be
    // allocated, the errno result when the condition or the thread cannot be created, 0x8000006A
    // when this object still holds a thread; nothing is left running after a failure.
    template <class R, class T>
    result_t Create(R (T::*function)(), T* object) {
        if (m_control != nullptr) {
            return eInvalidState;
        }
        return Start(new detail::ThreadRunnableMemFn<T&, R, R (T::*)()>(function, *object));
    }

    // Waits for the thread to end and lets go of its control block; does nothing without a thread.
    void Join();

private:
    result_t Start(ThreadRunnableBase* body);

    detail::ThreadControl* m_control = nullptr;
};

}  // namespace ozu
