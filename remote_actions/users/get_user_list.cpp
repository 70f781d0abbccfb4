#include "remote_actions/users/get_user_list.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> GetUserList::Create(ozu::IServiceLocator* locator) {
    return control::CreateAction<GetUserList>(locator);
}

CommandResult GetUserList::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
