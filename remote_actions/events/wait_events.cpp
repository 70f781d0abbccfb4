#include "remote_actions/events/wait_events.h"

#include <utility>

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

void WaitEvents::SetFilter(QueryFilter&& filter) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_filter = std::move(filter);
}

CommandResult WaitEvents::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

result_t WaitEvents::HandleEvent(const Event& /*event*/) {
    return ozu::sOk;
}

}  // namespace qel::remote_actions
