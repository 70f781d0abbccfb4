#include "remote_actions/network/network_query.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> NetworkQuery::Create(ozu::IServiceLocator* locator, const std::string& kind) {
    auto command = control::CreateAction<NetworkQuery>(locator);
    command->SetCommand(kind);
    return command;
}

void NetworkQuery::SetCommand(const std::string& kind) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "SetCommand");
    m_kind = kind;
}

CommandResult NetworkQuery::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
