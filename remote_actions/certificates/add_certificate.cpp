#include "remote_actions/certificates/add_certificate.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/protection/root_certificates.h"
#include "qel_common/tools/fs_process/fs_process.h"
#include "remote_actions/certificates/certificate_action.h"

namespace qel::remote_actions {

AddCertificate::AddCertificate(ozu::IServiceLocator* locator, const std::string& path)
    : TracerProvider(locator), m_path(path.data(), path.size()) {}

ozu::objptr_t<IAction> AddCertificate::Create(ozu::IServiceLocator* locator, const std::string& path) {
    return CreateOnHeap<AddCertificate>(locator, path);
}

CommandResult AddCertificate::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::types::blob_t certificate;
    if (OZU_FAILED(tools::ReadFileContent(m_path, certificate))) {
        return {TrFormat(Msg::RootCertificateFailedToReadFile, 0, m_path), ozu::eFail};
    }
    static const InitiatorInfo initiator{types::Initiator::User, {}};
    const result_t result = CertificateManager(remote)->AddCertificate(certificate, initiator);
    switch (result) {
        case ozu::sOk:
            return {TranslationInnards::Tr(Msg::RootCertificateAdded, 0), result};
        case ozu::sFalse:
            return {TranslationInnards::Tr(Msg::RootCertificateAlreadyExists, 0), result};
        case ozu::eBlockedByPolicy:
            return {TranslationInnards::Tr(Msg::OperationBlockedByPolicy, 0), result};
        default:
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Failed to add certificate : " << result);
            throw ActionInvalidResultException(TranslationInnards::Tr(Msg::RootCertificateFailedToAdd, 0),
                                               result);
    }
}

}  // namespace qel::remote_actions
