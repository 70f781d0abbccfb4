#pragma once

// InstallUpdate: `-T --update-application`, the application update that the service downloaded
// installed once the user has accepted its agreements, followed through its events until it has
// started, failed or asks for a restart. The command is its own event receiver (ISubscription);
// threads and requirements are ISubscription's.

#include "control/command_interfaces/action.h"
#include "remote_actions/subscription/isubscription.h"

namespace qel::remote_actions {

class InstallUpdate : public IAction, public ISubscription {
public:
    using InterfaceList = ozu::object::InterfaceList<IAction, IRemoteEventsReceiver>;

    explicit InstallUpdate(ozu::IServiceLocator* locator) : ISubscription(locator) {}

    // One name for the operations that both views share.
    uint32_t AddRef() override = 0;
    uint32_t Release() override = 0;
    result_t QueryInterface(ozu::iid_t iid, void** out) override = 0;

    // The command. Throws InternalOzuException "Cannot create instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator);

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    ~InstallUpdate() = default;

    result_t HandleEvent(const Event& event) override;
};

}  // namespace qel::remote_actions
