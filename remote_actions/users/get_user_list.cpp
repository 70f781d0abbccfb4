/*
 * Fetches the users from the service's user manager and lays them out as a text table. Exec goes
 * through the list twice, because the column widths depend on the longest id and name and must be
 * known before the first row is written.
 */
#include "remote_actions/users/get_user_list.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>

#include "control/create_action/create_action.h"
#include "control/routines/command_routines.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/protection/user_manager.h"

namespace qel::remote_actions {
namespace {

// Zero counts as one digit, as it is printed.
size_t DecimalDigits(uint32_t value) {
    return std::to_string(value).size();
}

// The names of the known role bits, in the role table's order, joined by ", ".
std::string RoleNames(Role::Type roles) {
    std::string names;
    for (const RoleName& entry : GetRoleTable()) {
        // A user with several role bits gets several names; bits that the table lacks are left
        // out, and no roles give an empty text.
        if ((roles & entry.role) != 0) {
            names += names.empty() ? "" : ", ";
            names += entry.name;
        }
    }
    return names;
}

}  // namespace

ozu::objptr_t<IAction> GetUserList::Create(ozu::IServiceLocator* locator) {
    return control::CreateAction<GetUserList>(locator);
}

CommandResult GetUserList::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::objptr_t<IQelUserManager> manager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, manager.Ref()), "Cannot get IQelUserManager");
    QelUserList users;
    OZU_CHECK_RESULT(manager->GetUserList(users), "Cannot get user list");

    // With an empty list both stay zero and the result is an empty text.
    size_t idWidth = 0;
    size_t nameWidth = 0;
    for (const UserRoleInfo& user : users) {
        idWidth = std::max(idWidth, DecimalDigits(user.uid));
        nameWidth = std::max(nameWidth, user.name.size());
    }
    std::ostringstream text;
    for (const UserRoleInfo& user : users) {
        // The width applies to the next item only, so it is set again for each column. With ids 7
        // and 1000 the width is 4, and 7 is printed after three blanks.
        text << std::right << std::setw(static_cast<int>(idWidth)) << user.uid << "  " << std::left
             << std::setw(static_cast<int>(nameWidth)) << std::string(user.name.view()) << "  "
             << RoleNames(user.roles) << '\n';
    }
    return {text.str(), ozu::sOk};
}

}  // namespace qel::remote_actions
