#pragma once

// AppInfo: `-S --app-info [--json]`, the application's state (version, databases, storage, policy,
// the protection components, the update state) as a list or as JSON. Made by its parser through the
// local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class AppInfo : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>, public ozu::object::Ifaces<IAction> {
public:
    explicit AppInfo(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command, printing JSON when json is set. Throws InternalOzuException "Cannot create
    // instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, bool json);

    void SetJsonOutput() { m_json = true; }
    bool JsonOutput() const { return m_json; }

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    bool m_json = false;
};

}  // namespace qel::remote_actions
