#pragma once

// The identity with which a thread opens, reads, creates and removes files: its file-system user and
// group ids and its supplementary groups. Each is the calling thread's own (set by the raw system
// calls, not by the C library's process-wide forms), so that one thread of the service can work on
// files with a user's rights while every other keeps the service's.
//
// A thread takes a user's identity with ScopedFileIdentity; what it does for the service itself in
// that time (writing the service's own files, starting a thread, which inherits the identity of the
// thread that starts it) it does inside a ServiceFileIdentity, which gives the thread back the
// identity it had before for that scope. Both are for the thread that makes them.
// REQUIRES: the process may set them (root, or CAP_SETUID and CAP_SETGID).

#include <sys/types.h>

#include <vector>

#include "ozu/rtl/result.h"

namespace qel::tools {

struct FileIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // the supplementary groups

    bool operator==(const FileIdentity&) const = default;
};

// The identity the user logs in with: the primary group of the user database and every group that
// lists the user. eNotFound for a user id the database does not know.
result_t UserFileIdentity(uid_t uid, FileIdentity& identity);

// The calling thread's identity now.
FileIdentity ThreadFileIdentity();

class ScopedFileIdentity {
public:
    // Takes identity; when any part of it cannot be taken, the thread keeps the one it had and Result
    // says why.
    explicit ScopedFileIdentity(FileIdentity identity);
    // Gives the thread back the identity it had.
    ~ScopedFileIdentity();
    ScopedFileIdentity(const ScopedFileIdentity&) = delete;
    ScopedFileIdentity& operator=(const ScopedFileIdentity&) = delete;

    result_t Result() const { return m_result; }

private:
    friend class ServiceFileIdentity;

    FileIdentity m_taken;
    FileIdentity m_before;
    ScopedFileIdentity* m_outer = nullptr;  // the scope this one is nested in
    result_t m_result = ozu::sOk;
};

// Inside a ScopedFileIdentity of this thread, the identity the thread had before it for the scope;
// elsewhere nothing. The user's identity comes back at its end.
class ServiceFileIdentity {
public:
    ServiceFileIdentity();
    ~ServiceFileIdentity();
    ServiceFileIdentity(const ServiceFileIdentity&) = delete;
    ServiceFileIdentity& operator=(const ServiceFileIdentity&) = delete;

private:
    ScopedFileIdentity* m_scope;
};

}  // namespace qel::tools
