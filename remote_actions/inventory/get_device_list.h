#pragma once

// GetDeviceList: `-D --get-device-list [--json]`, the devices connected to the host as the service's
// device list provider knows them, as text or JSON.

#include "remote_actions/inventory/inventory_action.h"

namespace qel::remote_actions {

class GetDeviceList : public InventoryAction {
public:
    explicit GetDeviceList(ozu::IServiceLocator* locator) : InventoryAction(locator) {}

    // The command, printing JSON when json is set (InventoryAction).
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, bool json) {
        return CreateWithJson<GetDeviceList>(locator, json);
    }

    // The devices as the result text, with the list's result code; a device whose details fail is
    // said in its place. Throws ozu::CheckResultFailedException without a device list provider and
    // ActionInvalidResultException when the list cannot be read.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
