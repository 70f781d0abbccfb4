/*
 * Fetches the root certificates from the service's certificate manager and returns them as one
 * text: a line with their number, then each certificate as PrintCertificates writes it.
 */
#include "remote_actions/certificates/get_certificates_list.h"

#include <sstream>

#include "control/command_interfaces/command_exceptions.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "remote_actions/certificates/certificate_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> GetCertificatesList::Create(ozu::IServiceLocator* locator) {
    return CreateOnHeap<GetCertificatesList>(locator);
}

CommandResult GetCertificatesList::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    root_certificates::CertificatesList certificates;
    const result_t result = CertificateManager(remote)->GetCertificatesList(certificates);
    // Anything but sOk counts as a failure here, other success codes included, so the list is read
    // only after a plain success.
    if (result != ozu::sOk) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Failed to get certificate list : " << result);
        throw ActionInvalidResultException(TranslationInnards::Tr(Msg::RootCertificateFailedToGetList, 0),
                                           result);
    }
    // An empty list gives the default result, without even the line that would announce 0
    // certificates.
    if (certificates.empty()) {
        return {};
    }
    std::ostringstream text;
    text << TrFormat(Msg::RootCertificateCertificatesList, 0, certificates.size()) << '\n';
    for (const root_certificates::Certificate& certificate : certificates) {
        control::PrintCertificates(text, certificate) << '\n';
    }
    return {text.str(), ozu::sOk};
}

}  // namespace qel::remote_actions
