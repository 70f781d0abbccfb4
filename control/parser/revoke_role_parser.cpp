// -U --revoke-role <role> <user>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/users/revoke_role.h"

namespace qel::control {

template <>
ParsedAction<kRevokeRoleParser> ParserT<kRevokeRoleParser>::Parse() const {
    CheckWordCount(argc, 2, 2);
    // The user goes first; the command reads the role and the service looks the user up.
    return remote_actions::RevokeRole::Create(GetServiceLocator(), argv[1], argv[0]);
}

}  // namespace qel::control
