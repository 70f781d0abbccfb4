// -U --get-user-list

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/users/get_user_list.h"

namespace qel::control {

// Allows no arguments and creates the user list action from the service locator alone.
template <>
ParsedAction<kGetUserListParser> ParserT<kGetUserListParser>::Parse() const {
    CheckWordCount(argc, 0, 0);
    return remote_actions::GetUserList::Create(GetServiceLocator());
}

}  // namespace qel::control
