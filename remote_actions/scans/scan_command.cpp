/*
 * Takes a scan task from its refused creation or its start through to its statistics. RunTask
 * subscribes, starts the task and waits; HandleEvent ends that wait, while HandleInterrupt
 * requests a stop and leaves the wait running. A derived command must fill m_task before RunTask
 * and m_statistics before ShowStatistics, and can read m_interrupted after the run.
 */
#include "remote_actions/scans/scan_command.h"

#include <span>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_codes.h"
#include "control/command_interfaces/result_messages.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/task_manager/task_manager_results.h"

namespace qel::remote_actions {

namespace {

// The fallback row has to stay last: ThrowCreationRefused recognises it by its position.
const ResultMessage kCreationRefusals[] = {
    {ozu::eAlreadyDone, Outcome::TaskManagement, Msg::CannotCreateTask, Argument::None,
     "Task already exists"},
    {task_manager::kScanTaskLimitReached, Outcome::TaskManagement,
     Msg::CannotExecuteCommandDueToTasksLimitReached, Argument::None, "Cannot create task"},
    {ozu::eFail, Outcome::InvalidResult, Msg::CannotCreateTask, Argument::None,
     "Cannot create task"},  // any other
};

}  // namespace

// The row found is compared by address with the table's last one. With traced false,
// ozu::eAlreadyDone is still traced, while a code that ends up in the fallback row is not.
void ScanCommand::ThrowCreationRefused(result_t result, bool traced) const {
    const ResultMessage& row = FindResultMessage(kCreationRefusals, result);
    // The caller that traced the failure itself leaves only the named refusals to be traced here.
    if (traced || &row != &std::span(kCreationRefusals).back()) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, row.trace);
    }
    ThrowResultMessage(row, ResultText(row, result), result);
}

result_t ScanCommand::RunTask(ozu::IServiceLocator* remote) {
    ozu::objptr_t<IRemoteEventsSubscription> subscription;
    OZU_CHECK_RESULT(m_task->GetEventsSubscription(subscription.Ref()),
                     "Cannot get task events subscription");
    // Subscribed before the start, so that no event of the task is missed.
    return WhileSubscribed(subscription.get(), m_filter, [&] {
        // Cleared before the start and not after it, so that an interruption arriving once the
        // task runs is not wiped out.
        m_interrupted = false;
        const result_t started = m_task->Start();
        TraceRequestResult("Start", started);
        // Told apart before the general test, so that the user learns the reason and not just that
        // the start failed.
        if (started == task_manager::kProtectionDisabled) {
            throw TaskManagementException(TranslationInnards::Tr(Msg::CannotStartProtectionDisabled, 0));
        }
        if (OZU_FAILED(started)) {
            throw ActionInvalidResultException(TranslationInnards::Tr(Msg::CannotStartTask, 0), started);
        }
        OZU_CHECK_RESULT(Wait(remote), "Expression failed");
        return started;
    });
}

// The holder can carry a struct of another type, so the description's id is compared before the
// static_cast. An empty holder has no description and ends in the same branch as a foreign type.
void ScanCommand::ShowStatistics(std::ostream& out, result_t& code) const {
    const auto* statistics = m_statistics.meta() != nullptr &&
                                     m_statistics.meta()->id == ozu::meta::Described<ScanTaskStatistic>::kId
                                 ? static_cast<const ScanTaskStatistic*>(m_statistics.get())
                                 : nullptr;
    if (statistics == nullptr) {
        out << TranslationInnards::Tr(Msg::ScanTaskStatisticNotAvailable, 0);
        code = ozu::eFail;
        return;
    }
    control::PrintScanResult(out, *statistics);
    code = statistics->detectedObjects > 0 ? control::kThreatsDetected : ozu::sOk;
}

// The event is passed to ShowEvent before its state is judged, so the Stopped event gets there too
// before the wait ends.
result_t ScanCommand::HandleEvent(const Event& event) {
    ShowEvent(event, __PRETTY_FUNCTION__);
    if (TaskStateOf(event, "Internal server error") == types::TaskState::Stopped) {
        Stop();
    }
    return ozu::sOk;
}

void ScanCommand::HandleInterrupt() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    if (m_interrupted) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "operation interrupted already");
        return;
    }
    // Set before the stop is requested, so the interruption stays recorded even when StopRefused
    // throws.
    m_interrupted = true;
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Task stopped by user. Try to stop task in TM");
    // The wait goes on until the task's own Stopped event.
    if (const result_t stopped = m_task->Stop(); OZU_FAILED(stopped)) {
        StopRefused(stopped);
    }
}

}  // namespace qel::remote_actions
