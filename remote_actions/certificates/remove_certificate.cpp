/*
 * Removes one root certificate, named by its identifier, through the service's certificate
 * manager. Exec sends the identifier with the user as initiator, looks the returned code up in
 * kRemoveResults and lets the row found decide the text and the outcome.
 */
#include "remote_actions/certificates/remove_certificate.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "localization/tr_format.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/certificates/certificate_action.h"

namespace qel::remote_actions {
namespace {

// An unknown identifier is an answer to report, not an invalid result. Its row is the one marked
// Argument::Subject, for the message that names the identifier; Exec passes m_identifier to
// ApplyResultMessage for it.
const ResultMessage kRemoveResults[] = {
    {ozu::sOk, Outcome::Report, Msg::RootCertificateRemoved},
    {ozu::eNotFound, Outcome::Report, Msg::RootCertificateFailedToFind, Argument::Subject},
    {qel::eBlockedByPolicy, Outcome::Report, Msg::OperationBlockedByPolicy},
    {ozu::eFail, Outcome::InvalidResult, Msg::RootCertificateFailedToRemove},  // any other code
};

}  // namespace

RemoveCertificate::RemoveCertificate(ozu::IServiceLocator* locator, const std::string& identifier)
    : TracerProvider(locator), m_identifier(identifier) {}

ozu::objptr_t<IAction> RemoveCertificate::Create(ozu::IServiceLocator* locator,
                                                 const std::string& identifier) {
    return CreateOnHeap<RemoveCertificate>(locator, identifier);
}

CommandResult RemoveCertificate::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    static const InitiatorInfo initiator{types::Initiator::User, {}};
    // The manager gets the identifier as a string8_t, copied by pointer and length, so its bytes
    // pass unchanged.
    const ozu::types::string8_t identifier(m_identifier.data(), m_identifier.size());
    const result_t result = CertificateManager(remote)->RemoveCertificate(identifier, initiator);
    const ResultMessage& row = FindResultMessage(kRemoveResults, result);
    if (row.outcome == Outcome::InvalidResult) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Failed to remove certificate : " << result);
    }
    return ApplyResultMessage(row, result, m_identifier);
}

}  // namespace qel::remote_actions
