#include "remote_actions/inventory/get_app_list.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult GetAppList::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
