// -N --remove-certificate <identifier>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/certificates/remove_certificate.h"

namespace qel::control {

template <>
ParsedAction<kRemoveCertificateParser> ParserT<kRemoveCertificateParser>::Parse() const {
    CheckWordCount(argc, 1, 1);
    // Taken as typed, an option word included.
    return remote_actions::RemoveCertificate::Create(GetServiceLocator(), argv[0]);
}

}  // namespace qel::control
