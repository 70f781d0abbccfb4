#pragma once

// GetCertificatesList: `-N --list-certificates`, the trusted root certificates that the service keeps.
// Made by its parser on the process heap (REQUIRES: a local locator with a tracer), run once on the
// run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class GetCertificatesList : public ozu::object::Ifaces<IAction>, public ozu::TracerProvider {
public:
    // Throws ozu::GetInterfaceException when the locator gives no tracer.
    explicit GetCertificatesList(ozu::IServiceLocator* locator) : TracerProvider(locator) {}

    // The command (certificate_action.h: CreateOnHeap).
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator);

    // Runs the command; the failures of command_exceptions.h and ozu::CheckResultFailedException when
    // the service gives no certificate store.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
