#pragma once

// AllowHosts: `-H --allow-hosts <host>...`, the hosts that the Encryption Guard task blocked let through
// again. The host words are kept as typed and in their order, repeats included; they are read as
// addresses when the command runs. Made by its parser through the local locator (REQUIRES: an
// allocator and a tracer), run once on the run's thread.

#include <string>
#include <vector>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class AllowHosts : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                   public ozu::object::Ifaces<IAction> {
public:
    explicit AllowHosts(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command with the host words, moved in. Throws InternalOzuException "Cannot create instance"
    // when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, std::vector<std::string> hosts);

    const std::vector<std::string>& Hosts() const { return m_hosts; }

    // Runs the command; the failures of command_exceptions.h and ozu::CheckResultFailedException when
    // the service gives no task manager or host blocker (host_blocker_tools.h).
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    std::vector<std::string> m_hosts;
};

}  // namespace qel::remote_actions
