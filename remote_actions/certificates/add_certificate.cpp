#include "remote_actions/certificates/add_certificate.h"

#include "control/command_interfaces/command_exceptions.h"
#include "remote_actions/certificates/certificate_action.h"

namespace qel::remote_actions {

AddCertificate::AddCertificate(ozu::IServiceLocator* locator, const std::string& path)
    : TracerProvider(locator), m_path(path.data(), path.size()) {}

ozu::objptr_t<IAction> AddCertificate::Create(ozu::IServiceLocator* locator, const std::string& path) {
    return CreateOnHeap<AddCertificate>(locator, path);
}

CommandResult AddCertificate::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
