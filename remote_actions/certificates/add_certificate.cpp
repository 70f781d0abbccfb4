/*
 * Adds a root certificate from a file through the service's certificate manager. Exec reads the
 * file, sends its bytes with the user as initiator and looks the returned code up in kAddResults;
 * the row found there decides the text and whether the code is reported or treated as an invalid
 * result.
 */
#include "remote_actions/certificates/add_certificate.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/protection/root_certificates.h"
#include "qel_common/tools/fs_process/fs_process.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/certificates/certificate_action.h"

namespace qel::remote_actions {
namespace {

// A certificate that is already there and a block by policy are answers to report, just like
// success; the closing row turns the remaining codes into an invalid result.
const ResultMessage kAddResults[] = {
    {ozu::sOk, Outcome::Report, Msg::RootCertificateAdded},
    {ozu::sFalse, Outcome::Report, Msg::RootCertificateAlreadyExists},
    {qel::eBlockedByPolicy, Outcome::Report, Msg::OperationBlockedByPolicy},
    {ozu::eFail, Outcome::InvalidResult, Msg::RootCertificateFailedToAdd},  // any other code
};

}  // namespace

AddCertificate::AddCertificate(ozu::IServiceLocator* locator, const std::string& path)
    : TracerProvider(locator), m_path(path.data(), path.size()) {}

ozu::objptr_t<IAction> AddCertificate::Create(ozu::IServiceLocator* locator, const std::string& path) {
    return CreateOnHeap<AddCertificate>(locator, path);
}

CommandResult AddCertificate::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::types::blob_t certificate;
    // An unreadable file ends the run here, with the path in its text, before the service is asked
    // for anything.
    if (OZU_FAILED(tools::ReadFileContent(m_path, certificate))) {
        return {TrFormat(Msg::RootCertificateFailedToReadFile, 0, m_path), ozu::eFail};
    }
    static const InitiatorInfo initiator{types::Initiator::User, {}};
    const result_t result = CertificateManager(remote)->AddCertificate(certificate, initiator);
    const ResultMessage& row = FindResultMessage(kAddResults, result);
    if (row.outcome == Outcome::InvalidResult) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Failed to add certificate : " << result);
    }
    return ApplyResultMessage(row, result);
}

}  // namespace qel::remote_actions
