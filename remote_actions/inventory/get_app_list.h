#pragma once

// GetAppList: `-A --get-app-list [--json]`, every application found on the host with its path, hash,
// file type and categories, as text or JSON.

#include "remote_actions/inventory/inventory_action.h"

namespace qel::remote_actions {

class GetAppList : public InventoryAction {
public:
    explicit GetAppList(ozu::IServiceLocator* locator) : InventoryAction(locator) {}

    // The command, printing JSON when json is set (InventoryAction).
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, bool json) {
        return CreateWithJson<GetAppList>(locator, json);
    }

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
