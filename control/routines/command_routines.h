#pragma once

// Checks and helpers that the control tool's parsers and commands share, so that every command checks
// task names and identifiers, names roles and opens its output file the same way. Failures are thrown
// as the command exceptions (control/command_interfaces/command_exceptions.h). Run's thread; the role table
// is built once, safely against concurrent first use.

#include <array>
#include <fstream>
#include <string>

#include "qel_common/types/user_cred.h"

namespace qel::remote_actions {

// The name of a new task: not empty, not starting with a digit, only characters that isalnum accepts
// in the current locale and "_". Throws InvalidSyntaxException.
void CheckIdentifier(const std::string& name);

// A task argument that starts with a digit is an identifier and must be 1 to 19 digits without a
// leading zero; any other argument is a name and passes. Throws InvalidTaskIdentifierException.
// REQUIRES: `argument` is zero-terminated.
void CheckTaskId(const char* argument);

struct RoleName {
    Role::Type role;
    const char* name;
};
using RoleTable = std::array<RoleName, 3>;

// admin, user, audit: the order in which role names are matched and listed.
const RoleTable& GetRoleTable();

// The role bits of a role name, letters compared without case. Throws InvalidSyntaxException.
Role::Type ParseRole(const std::string& name);

}  // namespace qel::remote_actions
