#pragma once

// GetBlockedHosts: `-H --get-blocked-hosts`, the hosts that the Encryption Guard task blocks, with the
// times of their blocking. Made by its parser through the local locator (REQUIRES: an allocator and a
// tracer), run once on the run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class GetBlockedHosts : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                        public ozu::object::Ifaces<IAction> {
public:
    explicit GetBlockedHosts(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // Throws InternalOzuException "Cannot create instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator);

    // Runs the command; the failures of command_exceptions.h and ozu::CheckResultFailedException when
    // the service gives no task manager or host blocker (host_blocker_tools.h).
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
