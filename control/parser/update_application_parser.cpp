// -T --update-application

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/update/install_update.h"

namespace qel::control {

template <>
ParsedAction<kUpdateApplicationParser> ParserT<kUpdateApplicationParser>::Parse() const {
    // Even a single extra word is refused, before the service locator is asked for.
    CheckWordCount(argc, 0, 0);
    return remote_actions::InstallUpdate::Create(GetServiceLocator());
}

}  // namespace qel::control
