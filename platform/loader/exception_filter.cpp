/*
 * Gives registered handlers a call when a signal arrives, before its default action. A signal
 * handler gets no object pointer, so the slots and the saved actions are global, and
 * g_filterExists allows one filter at a time. The filter's methods change them under its mutex,
 * while OnSignal reads the slots through atomics alone.
 */
#include "platform/loader/exception_filter.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <mutex>

#include "ozu/object/object.h"

namespace platform {
namespace {

constexpr std::size_t kMaxHandlers = 16;

// Read by the signal handler without a lock: a slot is filled before its signal is set and
// cleared after.
struct Slot {
    std::atomic<int> signal{0};
    std::atomic<app_core::IExceptionHandler*> handler{nullptr};
};

std::array<Slot, kMaxHandlers> g_slots;
// Both arrays are indexed by signal number and used under the filter's mutex; a previous action is
// valid only where the installed flag is set.
std::array<struct sigaction, NSIG> g_previous{};
std::array<bool, NSIG> g_installed{};
std::atomic<bool> g_filterExists{false};

void OnSignal(int signal, siginfo_t*, void*) {
    // Handlers run in slot order, which need not be the order of adding, since freed slots are
    // used again.
    for (Slot& slot : g_slots) {
        if (slot.signal.load() == signal) {
            if (app_core::IExceptionHandler* handler = slot.handler.load()) {
                handler->HandleException(signal);
            }
        }
    }
    // SA_RESETHAND gave the signal its default action back; SA_NODEFER lets it act at once.
    ::raise(signal);
}

class ExceptionFilter : public ozu::object::Ifaces<app_core::IExceptionFilter> {
public:
    ~ExceptionFilter() {
        std::lock_guard lock(m_mutex);
        // The earlier actions come back first, so that newly arriving signals no longer enter
        // OnSignal while the handlers are released.
        for (int signal = 1; signal < NSIG; ++signal) {
            if (g_installed[signal]) {
                ::sigaction(signal, &g_previous[signal], nullptr);
                g_installed[signal] = false;
            }
        }
        for (Slot& slot : g_slots) {
            if (app_core::IExceptionHandler* handler = slot.handler.exchange(nullptr)) {
                slot.signal.store(0);
                handler->Release();
            }
        }
        // Last, so that a new filter cannot be made before the slots are empty.
        g_filterExists.store(false);
    }

    result_t AddHandler(int signal, app_core::IExceptionHandler* handler) override {
        // The upper bound also keeps the signal a valid index into the arrays.
        if (handler == nullptr || signal <= 0 || signal >= NSIG) {
            return ozu::eInvalidArgument;
        }
        std::lock_guard lock(m_mutex);
        Slot* free = nullptr;
        // The scan goes on past the first free slot, as the same pair may sit further on. One
        // handler may serve several signals, with a slot for each.
        for (Slot& slot : g_slots) {
            if (slot.handler.load() == handler && slot.signal.load() == signal) {
                return ozu::eAlreadyExists;
            }
            if (free == nullptr && slot.handler.load() == nullptr) {
                free = &slot;
            }
        }
        if (free == nullptr) {
            return ozu::eInsufficientResources;
        }
        // Done for a signal's first handler only: a second call would save OnSignal as the
        // previous action and lose the real one. A refusal, as for SIGKILL, returns before a slot
        // is taken.
        if (!g_installed[signal]) {
            struct sigaction action {};
            action.sa_sigaction = &OnSignal;
            action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
            sigemptyset(&action.sa_mask);
            if (::sigaction(signal, &action, &g_previous[signal]) != 0) {
                return ozu::ResultFromErrno(errno);
            }
            g_installed[signal] = true;
        }
        handler->AddRef();
        free->handler.store(handler);
        free->signal.store(signal);
        return ozu::sOk;
    }

    result_t RemoveHandler(int signal, app_core::IExceptionHandler* handler) override {
        std::lock_guard lock(m_mutex);
        for (Slot& slot : g_slots) {
            if (slot.signal.load() == signal && slot.handler.load() == handler) {
                // OnSignal stays installed even when this was the signal's last handler; the
                // signal then finds no slot and goes straight to its default action.
                slot.signal.store(0);
                slot.handler.store(nullptr);
                handler->Release();
                return ozu::sOk;
            }
        }
        return ozu::eNotFound;
    }

private:
    std::mutex m_mutex;
};

}  // namespace

result_t CreateExceptionFilter(app_core::IExceptionFilter** out) {
    // The exchange tests and claims in one step, so of two simultaneous calls only one goes on.
    if (g_filterExists.exchange(true)) {
        return ozu::eAlreadyExists;
    }
    try {
        // NOLINTNEXTLINE(bugprone-throw-keyword-missing): a filter of exceptions, not one
        *out = new ozu::Object<ExceptionFilter, ozu::SimpleObjectFactory>();
        return ozu::sOk;
    } catch (...) {
        // Gives the claim back, or no filter could be made after a failed attempt.
        g_filterExists.store(false);
        return ozu::ManageException();
    }
}

}  // namespace platform
