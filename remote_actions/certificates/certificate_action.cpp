/*
 * Asks the service's locator for the certificate manager; a failed lookup throws, so callers can
 * chain their call on the returned pointer without checking it.
 */
#include "remote_actions/certificates/certificate_action.h"

#include "ozu/exceptions/exceptions.h"

namespace qel::remote_actions {

ozu::objptr_t<root_certificates::ICertificateManager> CertificateManager(ozu::IServiceLocator* remote) {
    ozu::objptr_t<root_certificates::ICertificateManager> manager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, manager.Ref()),
                     "Cannot get root_certificates::ICertificateManager interface");
    return manager;
}

}  // namespace qel::remote_actions
