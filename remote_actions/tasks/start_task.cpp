#include "remote_actions/tasks/start_task.h"

#include <algorithm>
#include <array>
#include <iomanip>
#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager.h"
#include "remote_actions/tasks/task_tools.h"

namespace qel::remote_actions {

namespace {

using types::AdditionalName;
using types::EventName;
using types::TaskState;

// Task types whose tasks report no progress; built on the first start in progress mode.
bool HasNoProgress(const ozu::types::string16_t& taskType) {
    static const std::array<ozu::types::string16_t, 11> kTypes = {
        u"OAS", u"OAFIM", u"EncryptionGuard",   u"Firewall",   u"DeviceControl", u"WTP",
        u"RDS", u"NTP",   u"BehaviorDetection", u"AppControl", u"MOROEDR"};
    return std::find(kTypes.begin(), kTypes.end(), taskType) != kTypes.end();
}

const std::string kProgressBar = "[" + std::string(50, '-') + "]";

}  // namespace

StartTask::StartTask(ozu::IServiceLocator* locator) : ISubscription(locator) {}

void StartTask::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_task = task;
}

void StartTask::SetShowProgress(bool showProgress) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_showProgress = showProgress;
}

void StartTask::SetWaitEvents(bool waitEvents) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_waitEvents = waitEvents;
}

CommandResult StartTask::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");

    EventFilter filter;
    if (m_showProgress) {
        ozu::types::string16_t taskType;
        OZU_CHECK_RESULT(taskManager->GetTaskType(m_task, taskType), "Cannot get task type");
        if (HasNoProgress(taskType)) {
            throw InvalidSyntaxException(TrFormat(Msg::WrongOption1, 0, "--progress"));
        }
        for (const auto type : {EventName::ODSProgressChanged, EventName::TaskStateChanged,
                                EventName::UpdateProgressChanged, EventName::UpdateError}) {
            filter.AddEventType(type, true);
        }
    } else if (!m_waitEvents) {
        filter.AddEventType(EventName::TaskStateChanged, true);
    }
    AddTaskCondition(filter, *taskManager, m_task);

    Subscribe(remote, filter);
    SubscriptionGuard subscription(*this);
    const result_t started = taskManager->StartTask(m_task, {});
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              "start task finished with result 0x" << ozu::detail::Hex << static_cast<uint32_t>(started));
    if (started != ozu::sOk) {
        ThrowStartFailure(started);
    }
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "waiting for task events");
    CommandResult result;
    if (m_waitEvents) {
        *m_out << TranslationInnards::Tr(Msg::WaitingEventManager, 0) << std::endl;
        result.code = Wait(remote);
    } else if (m_showProgress) {
        *m_out << TranslationInnards::Tr(Msg::TaskProgress, 0) << '\n'
               << kProgressBar << "  0%" << std::flush;
        result.code = Wait(remote);
    } else {
        result.text = TranslationInnards::Tr(Msg::TaskStarted, 0) + "\n";
        result.code = Wait(remote);
        if (OZU_FAILED(result.code)) {
            throw TaskManagementException(TranslationInnards::Tr(Msg::TaskStartFailed, 0));
        }
    }
    subscription.Unsubscribe();
    return result;
}

void StartTask::ThrowStartFailure(result_t result) const {
    switch (static_cast<uint32_t>(result)) {
        case 0x8000004C:
            ThrowTaskNotFound(m_task);
        case 0x80000067:
            throw TaskManagementException(
                TranslationInnards::Tr(Msg::CannotStartMultipleUpdateTasksAtTheSameTime, 0));
        case 0xA6410008:
            throw InvalidTaskStateException(TranslationInnards::Tr(Msg::CannotStartNonStoppedTask, 0));
        case 0xAD280002:
            throw TaskManagementException(TranslationInnards::Tr(Msg::CannotStartProtectionDisabled, 0));
        case 0xAD280003:
            throw TaskBlockedByPolicyException(TranslationInnards::Tr(Msg::CannotStartBlockedByPolicy, 0));
        default:
            throw ActionInvalidResultException(TranslationInnards::Tr(Msg::CannotStartTask, 0), result);
    }
}

result_t StartTask::HandleEvent(const Event& event) {
    const std::string rendered = RenderEvent(event, GetTracer(), __PRETTY_FUNCTION__);
    if (m_waitEvents) {
        *m_out << rendered << std::endl;
    } else if (m_showProgress) {
        if (event.type == EventName::UpdateProgressChanged || event.type == EventName::ODSProgressChanged) {
            DrawProgress(event);
        } else {
            OZU_TRACE(GetTracer(), ozu::eTraceWarning,
                      "Unexpected event: " << static_cast<uint32_t>(event.type));
        }
    }
    if (event.type == EventName::UpdateError) {
        return 1;
    }
    if (event.type == EventName::TaskStateChanged) {
        const uint64_t state = TaskStateOf(event, GetTracer(), "Internal server error (3)");
        if (state == TaskState::Started && !m_waitEvents && !m_showProgress) {
            Stop();
        } else if (state == TaskState::Stopped) {
            if (m_showProgress) {
                DrawPercentage(100);
                *m_out << '\n' << std::flush;
            }
            Stop();
        }
    }
    return ozu::sOk;
}

void StartTask::DrawProgress(const Event& event) {
    for (const AdditionalField& field : event.additionalFields) {
        if (field.name == AdditionalName::UpdateProgress || field.name == AdditionalName::ODSProgress) {
            if (const std::optional<uint64_t> percent = FieldNumber(field.data)) {
                DrawPercentage(static_cast<uint32_t>(std::min<uint64_t>(*percent, 100)));
            }
            return;
        }
    }
}

void StartTask::DrawPercentage(uint32_t percent) {
    std::string bar = kProgressBar;
    const size_t done = 50 * percent / 100;
    bar.replace(1, done, done, '#');
    *m_out << '\r' << bar << std::setw(3) << std::setfill(' ') << percent << '%' << std::flush;
}

}  // namespace qel::remote_actions
