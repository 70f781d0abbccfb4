#include "remote_actions/firewall/firewall_query.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> FirewallQuery::Create(ozu::IServiceLocator* locator) {
    return control::CreateAction<FirewallQuery>(locator);
}

CommandResult FirewallQuery::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
