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

    // Prints the applications as it runs and returns an empty result; throws
    // ozu::CheckResultFailedException when the service gives no inventory or it cannot be read.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
