#include "remote_actions/inventory/get_device_list.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult GetDeviceList::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
