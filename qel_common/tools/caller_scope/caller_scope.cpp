/*
 * Keeps one presence pointer per thread; each scope saves the pointer it replaces and restores it
 * on destruction, so nested scopes must end in reverse order.
 */
#include "qel_common/tools/caller_scope/caller_scope.h"

namespace qel::tools {

namespace {

thread_local const ICallerPresence* t_presence = nullptr;

}  // namespace

CallerScope::CallerScope(const ICallerPresence& presence) noexcept : m_outerPresence(t_presence) {
    t_presence = &presence;
}

CallerScope::~CallerScope() {
    t_presence = m_outerPresence;
}

bool CallerGone() noexcept {
    return t_presence != nullptr && t_presence->Gone();
}

}  // namespace qel::tools
