/*
 * Runs one task manager request, chosen by the Change table given at construction, and turns its
 * result into the command's message. The table is held by reference, so it must outlive the
 * command.
 */
#include "remote_actions/tasks/task_suspension.h"

#include "control/printers/result_printers.h"
#include "ozu/exceptions/exceptions.h"

namespace qel::remote_actions {

void TaskSuspension::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_task = task;
}

CommandResult TaskSuspension::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    // The member pointer picks the operation; the empty braces pass absent credentials.
    const result_t result = (taskManager.get()->*m_change.request)(m_task, {});
    OZU_TRACE(
        GetTracer(), ozu::eTraceDebug,
        m_change.name << " finished with result 0x" << ozu::detail::Hex << static_cast<uint32_t>(result));
    return ApplyResultMessage(m_change.results, result, control::ShownText(m_task));
}

}  // namespace qel::remote_actions
