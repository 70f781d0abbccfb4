// -N --add-certificate <file>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/certificates/add_certificate.h"

namespace qel::control {

template <>
ParsedAction<kAddCertificateParser> ParserT<kAddCertificateParser>::Parse() const {
    CheckWordCount(argc, 1, 1);
    // Taken as typed, an option word included.
    return remote_actions::AddCertificate::Create(GetServiceLocator(), argv[0]);
}

}  // namespace qel::control
