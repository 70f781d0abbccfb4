#pragma once

// FirewallQuery: `-F --query`, the packet filter's tables as the service's firewall reports them. Made
// by its parser through the local locator (REQUIRES: an allocator and a tracer), run once on the run's
// thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class FirewallQuery : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                      public ozu::object::Ifaces<IAction> {
public:
    explicit FirewallQuery(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // Throws InternalOzuException "Cannot create instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator);

    // The six tables of both address families, one line a rule; throws
    // ozu::CheckResultFailedException when the service gives no firewall state or a table cannot be read.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
