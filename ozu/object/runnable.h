#pragma once
// Runnables for timers and thread pools: MakeRunnable binds a callable (usually a member function)
// and up to three arguments (for a member function the first is the object, held without a
// reference) into a new ozu::IRunnable. Run ignores its context and discards the callable's result.
//
//   pool->AddTask(ozu::MakeRunnable(&Observer::Publish, this), nullptr);
//
// The runnable is reference counted like any framework object; it may be run and released on any
// thread, and the bound object must outlive it.

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ozu/object/object.h"

namespace ozu {

template <class F, class... Args>
class RunnableAdapter final : public SimpleObjectBase<NoServiceStrategy, IRunnable> {
    static_assert(sizeof...(Args) <= 3, "a runnable binds at most three arguments");

public:
    template <class G, class... A>
    explicit RunnableAdapter(G&& callable, A&&... args)
        : m_callable(std::forward<G>(callable)), m_arguments(std::forward<A>(args)...) {}

    void Run(void*) override {
        std::apply([this](auto&... args) { std::invoke(m_callable, args...); }, m_arguments);
    }

private:
    F m_callable;
    std::tuple<Args...> m_arguments;
};

// A new runnable over callable and args; std::bad_alloc reaches the caller.
template <class F, class... Args>
objptr_t<IRunnable> MakeRunnable(F&& callable, Args&&... args) {
    return objptr_t<IRunnable>(new RunnableAdapter<std::decay_t<F>, std::decay_t<Args>...>(
        std::forward<F>(callable), std::forward<Args>(args)...));
}

}  // namespace ozu
