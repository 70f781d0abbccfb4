#include "remote_actions/network/network_clear_web_auto.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

NetworkClearWebAuto::NetworkClearWebAuto(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
}

CommandResult NetworkClearWebAuto::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
