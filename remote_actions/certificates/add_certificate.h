#pragma once

// AddCertificate: `-N --add-certificate <file>`, the certificate of the file added to the trusted root
// certificates. The file is named as typed and read when the command runs, with the tool's own rights.
// Made by its parser on the process heap (REQUIRES: a local locator with a tracer), run once on the
// run's thread.

#include <string>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"

namespace qel::remote_actions {

class AddCertificate : public ozu::object::Ifaces<IAction>, public ozu::TracerProvider {
public:
    // Throws ozu::GetInterfaceException when the locator gives no tracer.
    AddCertificate(ozu::IServiceLocator* locator, const std::string& path);

    // The command for the file (certificate_action.h: CreateOnHeap).
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& path);

    const ozu::types::string8_t& Path() const { return m_path; }

    // Runs the command; the failures of command_exceptions.h and ozu::CheckResultFailedException when
    // the service gives no certificate store.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    ozu::types::string8_t m_path;
};

}  // namespace qel::remote_actions
