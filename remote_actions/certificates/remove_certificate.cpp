#include "remote_actions/certificates/remove_certificate.h"

#include "control/command_interfaces/command_exceptions.h"
#include "remote_actions/certificates/certificate_action.h"

namespace qel::remote_actions {

RemoveCertificate::RemoveCertificate(ozu::IServiceLocator* locator, const std::string& identifier)
    : TracerProvider(locator), m_identifier(identifier) {}

ozu::objptr_t<IAction> RemoveCertificate::Create(ozu::IServiceLocator* locator,
                                                 const std::string& identifier) {
    return CreateOnHeap<RemoveCertificate>(locator, identifier);
}

CommandResult RemoveCertificate::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
