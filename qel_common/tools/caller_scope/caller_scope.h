#pragma once

// The caller that a thread is serving, as far as its server can tell whether it is still there. The
// remote access server opens a scope for every call it forwards on the thread that runs it; work that
// may take long (a query over a file a caller named) asks CallerGone now and then and gives up once the
// caller has gone, rather than finish for nobody. Scopes nest per thread; a thread that serves no
// caller has none, and its caller never goes.

namespace qel::tools {

// Whether a caller is still there; asked from the thread that serves it, so it must be cheap and may
// be asked from any thread.
class ICallerPresence {
public:
    virtual bool Gone() const noexcept = 0;

protected:
    ~ICallerPresence() = default;
};

class CallerScope {
public:
    // REQUIRES: presence outlives the scope.
    explicit CallerScope(const ICallerPresence& presence) noexcept;
    ~CallerScope();
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

private:
    const ICallerPresence* const m_outerPresence;
};

// Whether the caller of the innermost scope of this thread has gone; false without a scope.
bool CallerGone() noexcept;

}  // namespace qel::tools
