/*
 * Prints the service's new events that pass the filter. Exec waits inside a subscription while
 * HandleEvent takes each event and tests it with MatchFilter. HandleEvent reads m_filter without a
 * lock, so SetFilter has to come before Exec.
 */
#include "remote_actions/events/wait_events.h"

#include <iostream>
#include <utility>

#include "control/routines/event_printer.h"
#include "qel_common/events/event_filter.h"
#include "remote_actions/events/event_match.h"

namespace qel::remote_actions {

void WaitEvents::SetFilter(QueryFilter&& filter) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_filter = std::move(filter);
}

CommandResult WaitEvents::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Every type but the progress and housekeeping ones that a new filter withholds.
    const EventFilter filter;
    return WhileSubscribed(remote, filter, [&] {
        CommandResult result;
        result.code = Wait(remote);
        return result;
    });
}

result_t WaitEvents::HandleEvent(const Event& event) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    if (MatchFilter(m_filter, event)) {
        // Flushed per event, so that a reader behind a pipe sees it at once.
        std::cout << event << '\n' << std::flush;
    }
    return ozu::sOk;
}

}  // namespace qel::remote_actions
