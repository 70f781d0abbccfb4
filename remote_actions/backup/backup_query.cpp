#include "remote_actions/backup/backup_query.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> BackupQuery::Create(ozu::IServiceLocator* locator, QueryFilter&& filter, bool json) {
    auto command = control::CreateAction<BackupQuery>(locator);
    command->SetFilter(std::move(filter));
    if (json) {
        command->SetJsonOutput();
    }
    return command;
}

void BackupQuery::SetFilter(QueryFilter&& filter) {
    m_filter.conditions = std::move(filter.conditions);
    m_filter.limit = filter.limit;
    m_filter.offset = filter.offset;
    m_filter.lastCount = filter.lastCount;
}

CommandResult BackupQuery::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
