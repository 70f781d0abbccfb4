/*
 * Turns the host words into addresses with masks and hands them to the host blocker in one call.
 * Exec parses every word before it asks AvailableHostBlocker for the service, so one word that
 * does not parse ends the command before anything is unblocked.
 */
#include "remote_actions/host_blocker/allow_hosts.h"

#include <stdexcept>
#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"
#include "localization/tr_format.h"
#include "qel_common/tools/net_address/net_address.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/host_blocker/host_blocker_tools.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> AllowHosts::Create(ozu::IServiceLocator* locator, std::vector<std::string> hosts) {
    auto command = control::CreateAction<AllowHosts>(locator);
    // The words are set after construction because the constructor takes the locator alone.
    command->m_hosts = std::move(hosts);
    return command;
}

CommandResult AllowHosts::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::types::vector_t<host_blocker::IpAddress> networks;
    for (const std::string& host : m_hosts) {
        try {
            const tools::IpNetworkWithMask network = tools::NetworkFromString(host.c_str());
            networks.push_back({network.address, network.mask});
        } catch (const std::invalid_argument&) {
            throw InvalidSyntaxException(TrFormat(Msg::InvalidValueForOption2, 0, host, "allow-hosts"));
        }
    }
    static const InitiatorInfo initiator{types::Initiator::User, {}};
    const result_t result = AvailableHostBlocker(remote)->AllowHosts(networks, initiator);
    if (OZU_FAILED(result)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Cannot allow blocked hosts: " << result);
        // Not found is reported as a failed command with empty text, without an exception; every
        // other failure code throws with its message.
        if (result == ozu::eNotFound) {
            return {{}, qel::sCommandFailed};
        }
        throw ActionInvalidResultException(TranslationInnards::Tr(Msg::CannotAllowHosts, 0), result);
    }
    return {{}, result};
}

}  // namespace qel::remote_actions
