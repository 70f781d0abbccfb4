#pragma once

// GetCategories: `-A --get-categories [--json]`, the custom application categories with their include
// and exclude conditions, as text or JSON.

#include "remote_actions/inventory/inventory_action.h"

namespace qel::remote_actions {

class GetCategories : public InventoryAction {
public:
    explicit GetCategories(ozu::IServiceLocator* locator) : InventoryAction(locator) {}

    // The command, printing JSON when json is set (InventoryAction).
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, bool json) {
        return CreateWithJson<GetCategories>(locator, json);
    }

    // Prints the categories as it runs and returns an empty result; throws
    // ozu::CheckResultFailedException when the service gives no categories or they cannot be read.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
