#include "remote_actions/status/oms_info.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> OmsInfo::Create(ozu::IServiceLocator* locator, const std::string& path) {
    auto command = control::CreateAction<OmsInfo>(locator);
    command->SetOutputFile(path);
    return command;
}

void OmsInfo::SetOutputFile(const std::string& path) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_outputFile = path;
}

CommandResult OmsInfo::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
