#pragma once
// An ordered list of start-up steps over one owner object, each a named member function with an
// optional teardown; Start runs them in order and, when one fails, tears down those that ran, in
// reverse; Stop tears all of them down in reverse. A stop asked for during the start (the stop check
// says so before a step) ends the start there. Used by one thread, the owner's.
//
//   const qel::Step<Service> kSteps[] = {
//       {"pid lock", &Service::LockPidFile, &Service::UnlockPidFile},
//       {"signals", &Service::BlockSignals, nullptr},
//   };

#include <cstddef>
#include <functional>
#include <span>

#include "ozu/rtl/result.h"

namespace qel {

template <class Owner>
struct Step {
    const char* name;
    result_t (Owner::*start)();
    void (Owner::*teardown)();  // null for a step with nothing to undo
};

template <class Owner>
class StepRunner {
public:
    // onFailure hears of the failing step before the teardown; onTeardown of each step torn down;
    // stopRequested, asked before each step, whether a stop came.
    StepRunner(Owner& owner, std::span<const Step<Owner>> steps,
               std::function<void(const Step<Owner>&, result_t)> onFailure,
               std::function<void(const Step<Owner>&)> onTeardown = {},
               std::function<bool()> stopRequested = {})
        : m_owner(owner),
          m_steps(steps),
          m_onFailure(std::move(onFailure)),
          m_onTeardown(std::move(onTeardown)),
          m_stopRequested(std::move(stopRequested)) {}

    ~StepRunner() { Stop(); }
    StepRunner(const StepRunner&) = delete;
    StepRunner& operator=(const StepRunner&) = delete;

    // The first failing step's result, after its predecessors were torn down; sFalse when a stop came
    // before a step, the steps that ran being still up; else sOk.
    result_t Start() {
        for (const Step<Owner>& step : m_steps.subspan(m_started)) {
            if (m_stopRequested && m_stopRequested()) {
                return ozu::sFalse;
            }
            const result_t result = (m_owner.*step.start)();
            if (OZU_FAILED(result)) {
                m_onFailure(step, result);
                Stop();
                return result;
            }
            ++m_started;
        }
        return ozu::sOk;
    }

    // Tears down the steps that ran, the last first; a second call does nothing.
    void Stop() {
        while (m_started > 0) {
            const Step<Owner>& step = m_steps[--m_started];
            if (step.teardown != nullptr) {
                if (m_onTeardown) {
                    m_onTeardown(step);
                }
                (m_owner.*step.teardown)();
            }
        }
    }

private:
    Owner& m_owner;
    std::span<const Step<Owner>> m_steps;
    std::function<void(const Step<Owner>&, result_t)> m_onFailure;
    std::function<void(const Step<Owner>&)> m_onTeardown;
    std::function<bool()> m_stopRequested;
    std::size_t m_started = 0;
};

}  // namespace qel
