#include "remote_actions/backup/mass_remove.h"

#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> MassRemove::Create(ozu::IServiceLocator* locator, QueryFilter&& filter) {
    auto command = control::CreateAction<MassRemove>(locator);
    command->SetFilter(std::move(filter));
    return command;
}

void MassRemove::SetFilter(QueryFilter&& filter) {
    m_filter.conditions = std::move(filter.conditions);
    m_filter.limit = filter.limit;
    m_filter.offset = filter.offset;
}

CommandResult MassRemove::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
