#include "remote_actions/inventory/get_app_list.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> GetAppList::Create(ozu::IServiceLocator* locator, bool json) {
    auto command = control::CreateAction<GetAppList>(locator);
    if (json) {
        command->SetJsonOutput();
    }
    return command;
}

CommandResult GetAppList::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
