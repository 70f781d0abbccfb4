/*
 * Reads the system's user, group and login databases and combines them with the product's role
 * groups. The user lists take one ProductGroups snapshot per call and pass each database entry
 * through MakeEntry, which adds the roles. Lookups of a single user go from a uid, given directly,
 * taken from the calling process or obtained from the process manager, through UserNameFromUid to
 * a UserInfo. The walk over the user database uses a cursor shared by the whole process, so it
 * runs under a mutex.
 */
#include "qel_common/tools/users_groups/users_groups.h"

#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"
#include "qel_common/process_manager/process_manager.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <utmp.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace qel::tools {
namespace {

constexpr const char* kTraceSource = "qel_common/tools";
constexpr uint64_t kDefaultUidMin = 1000;
// A group entry that does not fit the first buffer is read again into a larger one, so that a
// long member list of a product group still counts; beyond this size it counts as unreadable.
constexpr std::size_t kLargestGroupEntry = 4u << 20;
constexpr std::size_t kFirstNameLookupBuffer = 4096;
// Four doublings take the first buffer from 4096 to 65536 bytes.
constexpr int kNameLookupDoublings = 4;

const char* const kAdminGroup = "vornadmin";
const char* const kUserGroup = "vornuser";
const char* const kAuditGroup = "vornaudit";
const char* const kDeniedGroup = "novorn";

// The whole text has to be a number: "1000" is accepted, while "1000x" and an empty text return
// false and leave value alone. The base is fixed at 10, so a leading zero does not mean octal.
bool ParseWholeUnsigned(const std::string& text, uint64_t& value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0')
        return false;
    value = parsed;
    return true;
}

UserEntry MakeEntry(const passwd& entry, const ProductGroups& groups) {
    UserEntry user;
    user.name = entry.pw_name;
    user.homeDirectory = entry.pw_dir;
    user.uid = entry.pw_uid;
    user.gid = entry.pw_gid;
    user.roles = groups.GetUserRoles(entry.pw_name, entry.pw_uid);
    return user;
}

// setpwent, getpwent and endpwent move one cursor for the whole process; two interleaved walks
// would each miss entries. GetLocalUsers holds this mutex from start to end of its walk.
std::recursive_mutex& UserDatabaseMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The expressions that the failed-check lines of a process's user name; administrators' tools look for
// them as they stand.
constexpr char kProcessManagerCheck[] = "ozu::GetInterface(sl, manager.Ref())";
constexpr char kProcessInformationCheck[] = "process->GetInformation(info)";

}  // namespace

uint64_t GetUidMin() {
    return GetUidMin("/etc/login.defs");
}

// The first UID_MIN line with a whole number wins, and words after the number are ignored. A line
// with an unusable value is passed over and the search goes on. A file that cannot be opened
// yields no lines and so gives the default.
uint64_t GetUidMin(const char* loginDefinitionsPath) {
    std::ifstream file(loginDefinitionsPath);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line.front() == '#')
            continue;
        std::istringstream words(line);
        std::string key, value;
        uint64_t uidMin = 0;
        if (words >> key >> value && key == "UID_MIN" && ParseWholeUnsigned(value, uidMin))
            return uidMin;
    }
    return kDefaultUidMin;
}

int GetUserNameByUid(UserLookupBuffer& buffer, uint32_t uid, const char*& name) {
    name = nullptr;
    // Root is answered without the database, so this works even when the database cannot be read.
    // The name is then a literal and does not point into buffer.
    if (uid == 0) {
        name = "root";
        return 0;
    }
    passwd entry = {};
    passwd* found = nullptr;
    // An absent user is reported as error 0 with found null. The entry itself is local, but its
    // strings lie in the caller's buffer, which is why the name stays usable after the return.
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (found != nullptr)
        name = found->pw_name;
    return error;
}

result_t UserNameFromUid(uint32_t uid, std::string& name) {
    UserLookupBuffer buffer;
    const char* found = nullptr;
    const int error = GetUserNameByUid(buffer, uid, found);
    result_t result = ozu::sOk;
    if (found != nullptr)
        name = found;
    else {
        name.clear();
        result = error == 0 ? ozu::eNotFound : ozu::eFail;
    }
    // This has to follow the copy into name, because found may point into the buffer being
    // cleared.
    WipeBuffer(buffer);
    return result;
}

void WipeBuffer(UserLookupBuffer& buffer) noexcept {
    // A plain memset of a buffer that dies right after may be dropped by the compiler.
    explicit_bzero(buffer.data(), buffer.size());
}

// The names are copied into the set as std::string, so the result does not depend on the local
// buffer.
UserNameSet GetGroupMembers(const char* groupName) {
    UserNameSet members;
    std::vector<char> buffer(kUserLookupBufferSize);
    group entry = {};
    group* found = nullptr;
    int error = 0;
    // ERANGE means that the entry did not fit. The buffer grows from 16384 bytes by up to eight
    // doublings to 4 MiB, and that last size is still tried before the loop gives up.
    while ((error = ::getgrnam_r(groupName, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < kLargestGroupEntry)
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found != nullptr)
        for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
            members.emplace(*member);
    return members;
}

const char* RoleGroupName(qel::Role::Type role) noexcept {
    switch (role) {
        case qel::Role::Admin:
            return kAdminGroup;
        case qel::Role::User:
            return kUserGroup;
        case qel::Role::Auditor:
            return kAuditGroup;
    }
    return nullptr;
}

ProductGroups::ProductGroups()
    : m_admins(GetGroupMembers(kAdminGroup)),
      m_users(GetGroupMembers(kUserGroup)),
      m_auditors(GetGroupMembers(kAuditGroup)),
      m_denied(GetGroupMembers(kDeniedGroup)) {}

ProductGroups::ProductGroups(UserNameSet admins, UserNameSet users, UserNameSet auditors, UserNameSet denied)
    : m_admins(std::move(admins)),
      m_users(std::move(users)),
      m_auditors(std::move(auditors)),
      m_denied(std::move(denied)) {}

// Denial is tested first, so it overrides the other groups and applies to root too. Roles add up:
// a member of vornadmin and vornaudit holds both bits. The uid matters only when no group matched,
// so root listed in vornuser alone is User, not Admin.
qel::Role::Type ProductGroups::GetUserRoles(const std::string& name, uint32_t uid) const {
    if (m_denied.contains(name))
        return qel::Role::Type{};
    uint32_t roles = 0;
    if (m_admins.contains(name))
        roles |= qel::Role::Admin;
    if (m_users.contains(name))
        roles |= qel::Role::User;
    if (m_auditors.contains(name))
        roles |= qel::Role::Auditor;
    if (roles == 0)
        roles = uid == 0 ? qel::Role::Admin : qel::Role::User;
    return static_cast<qel::Role::Type>(roles);
}

UserEntryVector GetLocalUsers(uint64_t minimumUid) {
    // One snapshot serves the whole list, so the roles of all entries come from the same reading
    // of the groups.
    const ProductGroups groups;
    UserEntryVector users;
    std::lock_guard lock(UserDatabaseMutex());
    ::setpwent();
    // Building an entry or growing the vector can throw, and the database has to be closed on that
    // path as well before the exception moves on.
    try {
        // getpwent may overwrite its static storage on the next call, so each entry is converted
        // before the walk advances.
        while (const passwd* entry = ::getpwent())
            if (entry->pw_uid == 0 || entry->pw_uid >= minimumUid)
                users.push_back(MakeEntry(*entry, groups));
    } catch (...) {
        ::endpwent();
        throw;
    }
    ::endpwent();
    return users;
}

result_t GetLoggedInUsers(UserEntryVector& users) {
    return GetLoggedInUsers(users, "/var/run/utmp");
}

result_t GetLoggedInUsers(UserEntryVector& users, const char* loginRecordsPath) {
    if (::utmpname(loginRecordsPath) != 0)
        return ozu::ResultFromErrno(errno);
    // The set does two jobs: a user logged in on three terminals appears once, and iteration gives
    // the names in byte order.
    std::set<std::string> names;
    ::setutent();
    utmp record = {};
    utmp* read = nullptr;
    // ut_user is a fixed-size field with no terminating zero when the name fills it, hence the
    // bounded length. Records of other types, such as boot entries, are not logins and are
    // skipped.
    while (::getutent_r(&record, &read) == 0 && read != nullptr)
        if (read->ut_type == USER_PROCESS)
            names.emplace(read->ut_user, ::strnlen(read->ut_user, sizeof read->ut_user));
    ::endutent();

    const ProductGroups groups;
    UserEntryVector found;
    std::vector<char> buffer(kFirstNameLookupBuffer);
    int doublings = 0;
    // A login name without a user entry is left out and does not fail the call. The buffer keeps
    // its size from one name to the next, so the doublings are counted for the whole loop and not
    // per name.
    for (const std::string& name : names) {
        passwd entry = {};
        passwd* result = nullptr;
        int error = 0;
        while ((error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result)) ==
                   ERANGE &&
               doublings < kNameLookupDoublings) {
            buffer.resize(buffer.size() * 2);
            ++doublings;
        }
        if (error == 0 && result != nullptr)
            found.push_back(MakeEntry(*result, groups));
    }
    // The caller's vector is touched only here, so an exception in the steps above leaves it as it
    // was.
    users = std::move(found);
    return ozu::sOk;
}

result_t GetUserInfo(uint32_t uid, qel::UserInfo& info) {
    try {
        std::string name;
        if (UserNameFromUid(uid, name) != ozu::sOk)
            return ozu::eFail;
        // The conversion can throw, so it comes before the first change to info; the uid is set
        // only once the name is in place.
        info.name = ozu::text::NativeToUtf16(name);
        info.uid = uid;
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

result_t GetCurrentUserInfo(qel::UserInfo& info) {
    // getuid gives the real user id, so in a set-user-ID program this is the user who started it,
    // not the effective one.
    return GetUserInfo(::getuid(), info);
}

ozu::optional_t<qel::UserInfo> FindCurrentUserInfo() {
    qel::UserInfo info;
    if (OZU_FAILED(GetCurrentUserInfo(info)))
        return {};
    return info;
}

// The process manager supplies an object for the pid, that object supplies a record, and the
// record's uid goes through the same lookup as in GetUserInfo. Since info is passed on only in the
// last step, earlier failures leave it unchanged.
result_t GetProcessUserInfo(ozu::IServiceLocator* locator, uint32_t pid, qel::UserInfo& info) {
    if (locator == nullptr)
        return ozu::eInvalidArgument;
    ozu::objptr_t<ozu::ITracer> tracer;
    // The result is deliberately not acted on: a locator without a tracer does not stop the
    // lookup.
    ozu::GetInterface(locator, tracer.Ref());

    ozu::objptr_t<IProcessManager> manager;
    result_t result = ozu::GetInterface(locator, manager.Ref());
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kTraceSource, 247, kProcessManagerCheck, result,
                                   "Cannot get IProcessManager interface");
        return result;
    }
    ozu::objptr_t<IProcessInformation> process;
    result = OZU_TRACE_CHECK_RESULT_AT(tracer.get(), kTraceSource, 251,
                                       manager->GetInformation(pid, process.Ref()),
                                       "Cannot get IProcessInformation for pid: " << pid);
    if (OZU_FAILED(result)) {
        return result;
    }
    ProcessInfo record;
    result = process->GetInformation(record);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kTraceSource, 255, kProcessInformationCheck, result,
                                   "Cannot get info for pid: " << pid);
        return result;
    }
    return GetUserInfo(record.uid, info);
}

ozu::optional_t<qel::UserInfo> FindProcessUserInfo(ozu::IServiceLocator* locator, uint32_t pid) {
    qel::UserInfo info;
    if (OZU_FAILED(GetProcessUserInfo(locator, pid, info)))
        return {};
    return info;
}

}  // namespace qel::tools
