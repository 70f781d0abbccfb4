#include "remote_actions/certificates/get_certificates_list.h"

#include "control/command_interfaces/command_exceptions.h"
#include "remote_actions/certificates/certificate_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> GetCertificatesList::Create(ozu::IServiceLocator* locator) {
    return CreateOnHeap<GetCertificatesList>(locator);
}

CommandResult GetCertificatesList::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
