#pragma once

// RemoveCertificate: `-N --remove-certificate <identifier>`, one certificate removed from the trusted
// root certificates; the identifier is kept as typed. Made by its parser on the process heap
// (REQUIRES: a local locator with a tracer), run once on the run's thread.

#include <string>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class RemoveCertificate : public ozu::object::Ifaces<IAction>, public ozu::TracerProvider {
public:
    // Throws ozu::GetInterfaceException when the locator gives no tracer.
    RemoveCertificate(ozu::IServiceLocator* locator, const std::string& identifier);

    // The command for the certificate (certificate_action.h: CreateOnHeap).
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& identifier);

    const std::string& Identifier() const { return m_identifier; }

    // Runs the command; the failures of command_exceptions.h and ozu::CheckResultFailedException when
    // the service gives no certificate store.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    std::string m_identifier;
};

}  // namespace qel::remote_actions
