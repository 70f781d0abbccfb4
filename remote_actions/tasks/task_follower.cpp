/*
 * Holds what the following commands share: the task name, the -W flag, and the tracing, printing
 * and reading of events. StartTask and StopTask pass an event to ShowEvent first, then use
 * TaskStateOf to see whether it reports a state that ends their wait.
 */
#include "remote_actions/tasks/task_follower.h"

#include <sstream>
#include <stdexcept>

#include "control/routines/event_printer.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {

void TaskFollower::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_task = task;
}

void TaskFollower::SetWaitEvents(bool waitEvents) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_waitEvents = waitEvents;
}

void TaskFollower::TraceRequestResult(const char* request, result_t result) const {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              request << " finished with result 0x" << ozu::detail::Hex << static_cast<uint32_t>(result));
}

void TaskFollower::ShowEvent(const Event& event, const char* handler) const {
    // Rendered once, so the trace and the printed text are the same.
    std::ostringstream rendered;
    rendered << event;
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, handler << "\n" << rendered.str());
    if (m_waitEvents) {
        *m_out << rendered.str() << std::endl;
    }
}

std::optional<std::uint64_t> TaskFollower::TaskStateOf(const Event& event, const char* failure) const {
    if (event.type != types::EventName::TaskStateChanged) {
        return std::nullopt;
    }
    ozu::types::variant_t value;
    std::optional<std::uint64_t> state;
    if (OZU_SUCCEEDED(event.GetAdditionalData(types::AdditionalName::TaskState, value))) {
        state = FieldNumber(value);
    }
    // A failed lookup and a value that is no number both leave `state` empty and throw here, so a
    // returned nullopt can only mean an event of another type.
    if (!state) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot get task state");
        throw std::runtime_error(failure);
    }
    return state;
}

}  // namespace qel::remote_actions
