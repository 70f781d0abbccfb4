#include "remote_actions/tasks/stop_task.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {

namespace {

using types::AdditionalName;
using types::EventName;

}  // namespace

StopTask::StopTask(ozu::IServiceLocator* locator) : ISubscription(locator) {}

void StopTask::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_task = task;
}

void StopTask::SetWaitEvents(bool waitEvents) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_waitEvents = waitEvents;
}

CommandResult StopTask::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");

    EventFilter filter;
    AddTaskCondition(filter, *taskManager, m_task);
    if (!m_waitEvents) {
        filter.AddEventType(EventName::TaskStateChanged, true);
    }
    Subscribe(remote, filter);
    SubscriptionGuard subscription(*this);

    const result_t stopped = taskManager->StopTask(m_task, {});
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              "stop task finished with result 0x" << ozu::detail::Hex << static_cast<uint32_t>(stopped));
    CommandResult result;
    switch (static_cast<uint32_t>(stopped)) {
        case 0:
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "waiting for TaskStateChanged:Stopped event");
            result.code = Wait(remote);
            if (!m_waitEvents) {
                result.text = TranslationInnards::Tr(Msg::TaskStopped, 0) + "\n";
            }
            break;
        case 0xA6410003:
            result.text = TranslationInnards::Tr(Msg::CannotStopFailedTask, 0) + "\n";
            break;
        case 0x8000004B:
            throw TaskManagementException(TranslationInnards::Tr(Msg::CannotStopTask, 0));
        case 0x8000004C:
            ThrowTaskNotFound(m_task);
        case 0xA6410008:
            throw InvalidTaskStateException(TranslationInnards::Tr(Msg::CannotStopNonStartedTask, 0));
        case 0xAD280003:
            throw TaskBlockedByPolicyException(TranslationInnards::Tr(Msg::CannotStopBlockedByPolicy, 0));
        default:
            throw ActionInvalidResultException(TrFormat(Msg::UnknownError1, 0, static_cast<int32_t>(stopped)),
                                               stopped);
    }
    subscription.Unsubscribe();
    return result;
}

result_t StopTask::HandleEvent(const Event& event) {
    const std::string rendered = RenderEvent(event, GetTracer(), __PRETTY_FUNCTION__);
    if (m_waitEvents) {
        *m_out << rendered << std::endl;
    }
    if (event.type == EventName::TaskStateChanged) {
        const uint64_t state = TaskStateOf(event, GetTracer(), "Internal server error (1)");
        if (state == types::TaskState::Stopped) {
            Stop();
        }
    }
    return ozu::sOk;
}

}  // namespace qel::remote_actions
