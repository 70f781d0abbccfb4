/*
 * Runs a body on a new POSIX thread and shares one control block between that thread and the
 * owner. Start takes over the body and deletes it on each failure; once the thread runs,
 * ThreadStart deletes it. Join waits for the thread, then lets go of the block.
 */
#include "ozu/system/thread.h"

#include <new>

namespace ozu {
namespace {

// The side that lets go second frees the block.
void LetGo(detail::ThreadControl* control) {
    // The first caller gets 1 and leaves 0; the second gets 0 and deletes.
    if (control->shared.exchange(0) == 0) {
        delete control;
    }
}

void* ThreadStart(void* argument) {
    auto* control = static_cast<detail::ThreadControl*>(argument);
    void* exitValue = control->body->Run();
    control->body->Delete();
    control->body = nullptr;
    // Comes after the body is gone and before LetGo, which may free the event along with the
    // block.
    control->finished.Set();
    LetGo(control);
    return exitValue;
}

}  // namespace

result_t Thread::Start(ThreadRunnableBase* body) {
    auto* control = new (std::nothrow) detail::ThreadControl;
    if (control == nullptr) {
        body->Delete();
        return eOutOfMemory;
    }
    control->body = body;
    result_t result = control->finished.Create(false);
    if (OZU_FAILED(result)) {
        body->Delete();
        delete control;
        return result;
    }
    const int error = pthread_create(&control->thread, nullptr, &ThreadStart, control);
    if (error != 0) {
        body->Delete();
        delete control;
        return ResultFromErrno(error);
    }
    // The thread may already have ended here; the block still exists, because the owner has not
    // let go.
    m_control = control;
    return sOk;
}

void Thread::Join() {
    if (m_control == nullptr) {
        return;
    }
    if (m_control->joinable) {
        pthread_join(m_control->thread, nullptr);
        m_control->joinable = false;
    }
    LetGo(m_control);
    m_control = nullptr;
}

}  // namespace ozu
