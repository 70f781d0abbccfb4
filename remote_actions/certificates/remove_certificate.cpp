#include "remote_actions/certificates/remove_certificate.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "remote_actions/certificates/certificate_action.h"

namespace qel::remote_actions {

RemoveCertificate::RemoveCertificate(ozu::IServiceLocator* locator, const std::string& identifier)
    : TracerProvider(locator), m_identifier(identifier) {}

ozu::objptr_t<IAction> RemoveCertificate::Create(ozu::IServiceLocator* locator,
                                                 const std::string& identifier) {
    return CreateOnHeap<RemoveCertificate>(locator, identifier);
}

CommandResult RemoveCertificate::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    static const InitiatorInfo initiator{types::Initiator::User, {}};
    const ozu::types::string8_t identifier(m_identifier.data(), m_identifier.size());
    const result_t result = CertificateManager(remote)->RemoveCertificate(identifier, initiator);
    switch (result) {
        case ozu::sOk:
            return {TranslationInnards::Tr(Msg::RootCertificateRemoved, 0), result};
        case ozu::eNotFound:
            return {TrFormat(Msg::RootCertificateFailedToFind, 0, m_identifier), result};
        case ozu::eBlockedByPolicy:
            return {TranslationInnards::Tr(Msg::OperationBlockedByPolicy, 0), result};
        default:
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Failed to remove certificate : " << result);
            throw ActionInvalidResultException(TranslationInnards::Tr(Msg::RootCertificateFailedToRemove, 0),
                                               result);
    }
}

}  // namespace qel::remote_actions
