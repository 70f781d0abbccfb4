#include "remote_actions/status/app_info.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> AppInfo::Create(ozu::IServiceLocator* locator, bool json) {
    auto command = control::CreateAction<AppInfo>(locator);
    if (json) {
        command->SetJsonOutput();
    }
    return command;
}

CommandResult AppInfo::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
