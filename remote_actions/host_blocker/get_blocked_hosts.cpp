/*
 * Fetches the blocked hosts and returns them as text, a count line followed by what
 * PrintBlockedHosts writes for each host. The text is built in memory and handed back in the
 * result, so a failed fetch throws before any of it exists.
 */
#include "remote_actions/host_blocker/get_blocked_hosts.h"

#include <sstream>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "remote_actions/host_blocker/host_blocker_tools.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> GetBlockedHosts::Create(ozu::IServiceLocator* locator) {
    return control::CreateAction<GetBlockedHosts>(locator);
}

CommandResult GetBlockedHosts::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    host_blocker::BlockedHostsList hosts;
    const result_t result = AvailableHostBlocker(remote)->GetBlockedHosts(hosts);
    if (OZU_FAILED(result)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Cannot get blocked hosts: " << result);
        throw ActionInvalidResultException(TranslationInnards::Tr(Msg::CannotGetBlockedHosts, 0), result);
    }
    std::ostringstream text;
    // The count line is written for an empty list too, so the user sees a zero and not blank
    // output.
    text << TrFormat(Msg::BlockedHostsCount1, 0, hosts.size()) << '\n';
    for (const host_blocker::BlockedHost& host : hosts) {
        control::PrintBlockedHosts(text, host) << '\n';
    }
    return {text.str(), result};
}

}  // namespace qel::remote_actions
