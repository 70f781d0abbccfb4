#include "remote_actions/inventory/get_categories.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> GetCategories::Create(ozu::IServiceLocator* locator, bool json) {
    auto command = control::CreateAction<GetCategories>(locator);
    if (json) {
        command->SetJsonOutput();
    }
    return command;
}

CommandResult GetCategories::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
