#include "remote_actions/update/install_update.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> InstallUpdate::Create(ozu::IServiceLocator* locator) {
    return control::CreateAction<InstallUpdate>(locator);
}

CommandResult InstallUpdate::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

result_t InstallUpdate::HandleEvent(const Event& /*event*/) {
    return ozu::sOk;
}

}  // namespace qel::remote_actions
