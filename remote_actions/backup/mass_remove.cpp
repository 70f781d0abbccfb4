/*
 * Deletes the backup objects a filter selects with a single Remove call on the remote backup
 * manager. Create must hand over the filter before Exec runs, since Exec sends whatever m_filter
 * holds.
 */
#include "remote_actions/backup/mass_remove.h"

#include <utility>

#include "control/create_action/create_action.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/backup/backup_storage.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> MassRemove::Create(ozu::IServiceLocator* locator, QueryFilter&& filter) {
    auto command = control::CreateAction<MassRemove>(locator);
    command->SetFilter(std::move(filter));
    return command;
}

// A lastCount of 5 in the incoming filter is not carried over; m_filter keeps its default.
void MassRemove::SetFilter(QueryFilter&& filter) {
    m_filter.conditions = std::move(filter.conditions);
    m_filter.limit = filter.limit;
    m_filter.offset = filter.offset;
}

CommandResult MassRemove::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::objptr_t<IQelBackupManager> backup;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, backup.Ref()), "Cannot get qel.IQeltBackupManager");
    const result_t result = backup->Remove(m_filter);
    OZU_CHECK_RESULT(result, "Failed to remove backup items");
    // Only a result that passed the check arrives here, and its exact code is passed on.
    return {{}, result};
}

}  // namespace qel::remote_actions
