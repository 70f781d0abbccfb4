#pragma once

// GetAppList: `-A --get-app-list [--json]`, every application found on the host with its path, hash,
// file type and categories, as text or JSON. Made by its parser through the local locator (REQUIRES:
// an allocator and a tracer), run once on the run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class GetAppList : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                   public ozu::object::Ifaces<IAction> {
public:
    explicit GetAppList(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command, printing JSON when json is set. Throws InternalOzuException "Cannot create instance"
    // when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, bool json);

    void SetJsonOutput() { m_json = true; }
    bool JsonOutput() const { return m_json; }

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    bool m_json = false;
};

}  // namespace qel::remote_actions
