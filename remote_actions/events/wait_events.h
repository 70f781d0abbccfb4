#pragma once

// WaitEvents: `-W --query [<filter>]`, every new event of the service that satisfies the filter
// printed as it arrives, until SIGINT or SIGTERM. The command is its own event receiver
// (ISubscription); threads and requirements are ISubscription's.

#include "control/command_interfaces/action.h"
#include "qel_common/events/query_filter.h"
#include "remote_actions/subscription/isubscription.h"

namespace qel::remote_actions {

class WaitEvents : public IAction, public ISubscription {
public:
    using InterfaceList = ozu::object::InterfaceList<IAction, IRemoteEventsReceiver>;

    explicit WaitEvents(ozu::IServiceLocator* locator) : ISubscription(locator) {}

    // One name for the operations that both views share.
    uint32_t AddRef() override = 0;
    uint32_t Release() override = 0;
    result_t QueryInterface(ozu::iid_t iid, void** out) override = 0;

    // Takes the filter over, replacing the one held.
    void SetFilter(QueryFilter&& filter);
    const QueryFilter& Filter() const { return m_filter; }

    // Subscribes and prints every event that satisfies the filter (event_match.h) as its block of
    // name=value lines and an empty line, until SIGINT or SIGTERM: code 0. Throws what Subscribe and
    // Wait throw ("Cannot ping connection" when the connection is lost), and what the filter's
    // evaluation throws.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    ~WaitEvents() = default;

    result_t HandleEvent(const Event& event) override;

private:
    QueryFilter m_filter;
};

}  // namespace qel::remote_actions
