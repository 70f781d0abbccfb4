/*
 * Makes a device list command that accepts the JSON option, but whose run goes straight to
 * ThrowCommandNotAvailable without using the service or that option.
 */
#include "remote_actions/devices/get_device_list.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> GetDeviceList::Create(ozu::IServiceLocator* locator, bool json) {
    auto command = control::CreateAction<GetDeviceList>(locator);
    if (json) {
        command->SetJsonOutput();
    }
    return command;
}

CommandResult GetDeviceList::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
