/*
 * Changes the calling thread's file-system ids and supplementary groups and changes them back. A
 * scope records the identity it finds, takes the new one and links itself into a chain kept per
 * thread; a service scope uses the head of that chain to return to the earlier identity for a
 * while. The chain holds only if these objects are destroyed in the reverse order of their
 * creation, on the thread that made them.
 */
#include "qel_common/tools/file_identity/file_identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace qel::tools {
namespace {

// The user identity this thread works with now, if any.
thread_local ScopedFileIdentity* t_scope = nullptr;

// setfsuid and setfsgid tell no failure; a call with an id no one has only reads the current one.
uid_t CurrentFsUid() {
    return static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1)));
}

gid_t CurrentFsGid() {
    return static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1)));
}

// When the groups cannot be set, the thread keeps none rather than those of another identity beside
// these ids: it may then do less than the identity allows, never more.
result_t Take(const FileIdentity& identity) {
    result_t result = ozu::sOk;
    if (::syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) != 0) {
        // errno is read before the next system call can overwrite it.
        result = ozu::ResultFromErrno(errno);
        (void)::syscall(SYS_setgroups, 0, nullptr);
    }
    ::syscall(SYS_setfsgid, identity.gid);
    ::syscall(SYS_setfsuid, identity.uid);
    if (OZU_SUCCEEDED(result) && (CurrentFsGid() != identity.gid || CurrentFsUid() != identity.uid)) {
        result = ozu::eAccessDenied;
    }
    return result;
}

}  // namespace

result_t UserFileIdentity(uid_t uid, FileIdentity& identity) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    // ERANGE means the buffer is too small. It has to outlive the group lookup below, since
    // entry.pw_name points into it.
    while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0) {
        return ozu::ResultFromErrno(error);
    }
    // getpwuid_r reports an unknown user by success with a null result, not by an error.
    if (found == nullptr) {
        return ozu::eNotFound;
    }
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        // count may now hold the number needed: for 40 groups the array grows from 32 to 40.
        // Doubling covers a count that is no larger than the array.
        groups.resize(static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count)
                                                                      : groups.size() * 2);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<std::size_t>(count));
    identity = FileIdentity{uid, entry.pw_gid, std::move(groups)};
    return ozu::sOk;
}

FileIdentity ThreadFileIdentity() {
    FileIdentity identity{CurrentFsUid(), CurrentFsGid(), {}};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        identity.groups.resize(static_cast<std::size_t>(count));
        identity.groups.resize(static_cast<std::size_t>(::getgroups(count, identity.groups.data())));
    }
    return identity;
}

ScopedFileIdentity::ScopedFileIdentity(FileIdentity identity)
    : m_taken(std::move(identity)), m_before(ThreadFileIdentity()) {
    m_result = Take(m_taken);
    // A change that succeeded only in part is undone here. The scope stays out of the chain, and
    // its destructor then does nothing.
    if (OZU_FAILED(m_result)) {
        (void)Take(m_before);
        return;
    }
    m_outer = t_scope;
    t_scope = this;
}

ScopedFileIdentity::~ScopedFileIdentity() {
    if (OZU_SUCCEEDED(m_result)) {
        t_scope = m_outer;
        (void)Take(m_before);
    }
}

ServiceFileIdentity::ServiceFileIdentity() : m_scope(t_scope) {
    if (m_scope != nullptr) {
        (void)Take(m_scope->m_before);
        // With the head moved outwards, a scope made inside this one nests in the outer scope,
        // which matches the identity the thread now has.
        t_scope = m_scope->m_outer;
    }
}

ServiceFileIdentity::~ServiceFileIdentity() {
    if (m_scope != nullptr) {
        (void)Take(m_scope->m_taken);
        t_scope = m_scope;
    }
}

}  // namespace qel::tools
