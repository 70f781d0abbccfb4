#pragma once

// qel::remote::ServerCallback: the control server's connection callback. Every established connection
// gets a fresh per-connection locator whose access record is filled from the peer that admission
// admitted on this thread, and is bound to it; a connection without admitted peer credentials is
// refused, so it never borrows another peer's identity. Closing unbinds the locator.
//
// A connection counts as the service's work from its start until it is closed (qel::IWorkActivity,
// when the locator has it), so that the service gives back its idle pages only once it is quiet.
//
// The transport calls it on its threads, several at once: it keeps no per-connection state.
// OnEstablished must run on the thread that accepted the connection, right after the accept.

#include "ozu/object/object.h"
#include "qel_common/tools/resident_pages/work_activity.h"
#include "qel_common/transport/transport_interfaces.h"

namespace qel::remote {

class ServerCallback : public ozu::object::Ifaces<ozu::remoting::IORPCServerCallback>,
                       public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                       ozu::NonCopyable {
public:
    explicit ServerCallback(ozu::IServiceLocator* locator);

    result_t FinalConstruct();
    void FinalRelease();

    result_t OnTimeout() override;
    result_t OnEstablished(ozu::IORPCConnection* connection) override;
    result_t OnClosed(ozu::IORPCConnection* connection) override;

private:
    result_t Establish(ozu::IORPCConnection* connection);

    ozu::objptr_t<IWorkActivity> m_activity;  // null when the service keeps no count
};

}  // namespace qel::remote
