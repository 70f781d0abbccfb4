/*
 * Has the service's container factory create a scan task for a name, then lets ScanCommand run it
 * and print the statistics. The order is fixed: the factory fills m_task, RunTask needs it, and
 * the statistics are read once the task has stopped. Unlike in ScanFile, statistics that cannot be
 * read are reported in the output and not thrown.
 */
#include "remote_actions/scans/scan_container.h"

#include <sstream>
#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager_results.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> ScanContainer::Create(ozu::IServiceLocator* locator,
                                             std::vector<std::string>&& containers) {
    ozu::objptr_t<ScanContainer> command = control::CreateAction<ScanContainer>(locator);
    command->SetContainerList(std::move(containers));
    return command;
}

void ScanContainer::SetContainerList(std::vector<std::string>&& containers) {
    m_containers = std::move(containers);
}

CommandResult ScanContainer::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    if (m_containers.empty()) {
        throw InvalidSyntaxException(TranslationInnards::Tr(Msg::WrongArgumentsNumber, 0));
    }
    ozu::objptr_t<IQelScanContainerFactory> factory;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, factory.Ref()),
                     "Cannot get interface IQelScanContainerFactory");
    const std::string& name = m_containers.front();
    if (const result_t created = factory->CreateScanContainerTask(
            ozu::types::string8_t(name.data(), name.size()), m_task.Ref(), {});
        OZU_FAILED(created)) {
        // For kRefusedByPlatform the second argument is false, so a refusal that falls to the
        // table's last row is thrown without a trace; other codes are traced.
        ThrowCreationRefused(created, created != task_manager::kRefusedByPlatform);
    }
    CommandResult result{std::string(), RunTask(remote)};
    std::ostringstream text;
    if (m_interrupted) {
        text << TranslationInnards::Tr(Msg::ScanTaskInterrupted, 0);
        result.code = ozu::eCancelled;
    }
    if (const result_t got = m_task->GetStatistics(m_statistics); OZU_FAILED(got)) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot get statistics for scan container task");
        // Emptied so that ShowStatistics takes its branch for missing statistics and writes that
        // text, whatever the failed call may have left in the holder.
        m_statistics = {};
    }
    ShowStatistics(text, result.code);
    result.text = text.str();
    return result;
}

// Called from HandleInterrupt. Returning normally lets the wait go on to the task's Stopped event.
void ScanContainer::StopRefused(result_t result) const {
    // A task that has ended meanwhile needs no stop.
    if (result != task_manager::kInvalidTaskState) {
        throw TaskManagementException(TranslationInnards::Tr(Msg::CannotStopTask, 0));
    }
}

}  // namespace qel::remote_actions
