// -N --list-certificates

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/certificates/get_certificates_list.h"

namespace qel::control {

// Allows no arguments and creates the certificates list action, which needs only the service
// locator.
template <>
ParsedAction<kListCertificatesParser> ParserT<kListCertificatesParser>::Parse() const {
    CheckWordCount(argc, 0, 0);
    return remote_actions::GetCertificatesList::Create(GetServiceLocator());
}

}  // namespace qel::control
