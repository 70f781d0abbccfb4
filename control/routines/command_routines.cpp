/*
 * Checks words given to a command before they are used: task names, task numbers and role names.
 * Each check either returns or throws an exception that carries a translated message. Only the
 * role check yields a value, which it looks up in a fixed table.
 */
#include "control/routines/command_routines.h"

#include <cctype>
#include <locale>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::remote_actions {

namespace {

constexpr int kMaxTaskIdDigits = 19;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void CheckIdentifier(const std::string& name) {
    bool valid = !name.empty() && !IsDigit(name.front());
    for (const char c : name) {
        // isalnum is undefined for negative values, hence the cast.
        valid = valid && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_');
    }
    if (!valid) {
        throw InvalidSyntaxException(TranslationInnards::Tr(Msg::InvalidTaskName, 0));
    }
}

void CheckTaskId(const char* argument) {
    if (!IsDigit(argument[0])) {
        return;
    }
    int seen = 1;
    // seen stops at 20, so 19 digits pass and a longer number fails without being read to its end.
    // A non-digit among the first 20 characters is reported before the length or a leading zero;
    // "0" alone is refused too.
    for (const char* p = argument + 1; *p != '\0' && seen <= kMaxTaskIdDigits; ++p, ++seen) {
        if (!IsDigit(*p)) {
            throw InvalidTaskIdentifierException(TranslationInnards::Tr(Msg::WrongTaskIdOrName, 0));
        }
    }
    if (seen > kMaxTaskIdDigits) {
        throw InvalidTaskIdentifierException(TranslationInnards::Tr(Msg::TaskIdTooLong, 0));
    }
    if (argument[0] == '0') {
        throw InvalidTaskIdentifierException(TranslationInnards::Tr(Msg::TaskIdCannotStartFromZero, 0));
    }
}

const RoleTable& GetRoleTable() {
    static const RoleTable table{{{Role::Admin, "admin"}, {Role::User, "user"}, {Role::Auditor, "audit"}}};
    return table;
}

Role::Type ParseRole(const std::string& name) {
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (const RoleName& entry : GetRoleTable()) {
        const std::string expected = entry.name;
        // Equal sizes are required first, which keeps expected[i] in range and stops "adm" from
        // matching "admin".
        bool same = expected.size() == name.size();
        for (size_t i = 0; same && i < name.size(); ++i) {
            same = ctype.toupper(name[i]) == ctype.toupper(expected[i]);
        }
        if (same) {
            return entry.role;
        }
    }
    throw InvalidSyntaxException(TrFormat(Msg::InvalidRole1, 0, tools::EscapeControlCharacters(name)));
}

}  // namespace qel::remote_actions
