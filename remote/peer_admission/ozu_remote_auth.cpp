/*
 * Decides whether the peer of a new connection on the service's control socket may stay. OnAccept
 * checks the listener and reads the peer's credentials; AdmitPeer then looks at the executable's
 * permissions, its kind, the connections already open, the limits and, for an unknown program, the
 * signature. The first step that fails ends the admission with its negative result. Open
 * connections are counted afresh from the process's own descriptors, while signature verdicts,
 * refusal windows and the user database are kept between admissions. Success marks the credentials
 * in g_lastUcred for the establishment that follows on the same thread.
 */
#include "remote/peer_admission/ozu_remote_auth.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "ozu/fs/unique_fd.h"
#include "process_manager/check_process_permissions/check_process_permissions.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/loader/startup_data.h"
#include "remote/remote_auth/access_record.h"

namespace qel::remote {
namespace {

using ozu::filesystem::UniqueFd;

constexpr char kProcSelfFd[] = "/proc/self/fd";
// The expression that the failed-check line of an unreadable peer credential names; administrators'
// tools look for it as it stands.
constexpr char kPeerCredentialsCheck[] = "::getsockopt(newFd, 1, 17, &cred, &credlen) == 0";
// The same for a failed count of the peer's connections.
constexpr char kConnectionsStatisticsCheck[] =
    "FillConnectionsStatistics( groupsContext, *proc, startupDataProvider->GetStartupData().socketPath, "
    "newFd, "
    "connectionsStatistics)";

// The path of a UNIX-domain address up to its terminating zero, within the address length.
std::string_view UnixPath(const sockaddr_un& address, socklen_t length) noexcept {
    // For the path "/a" the kernel reports 5 bytes: 2 of family, 2 of path and the zero. The
    // offset is 2, the room 3, and the result is the 2 characters of the path.
    const std::size_t offset = offsetof(sockaddr_un, sun_path);
    if (length <= offset) {
        return {};
    }
    // Capped at the array, because the kernel may report a length greater than the buffer it was
    // given.
    const std::size_t room = std::min<std::size_t>(length - offset, sizeof address.sun_path);
    const char* path = address.sun_path;
    // An abstract address begins with a zero byte and so comes out as an empty path.
    return std::string_view(path, ::strnlen(path, room));
}

bool SamePath(std::string_view path, const ozu::types::string8_t& socketPath) noexcept {
    // Compared over the full length, so a path that merely begins with the socket's path does not
    // match.
    return path == std::string_view(socketPath.data(), socketPath.size());
}

bool IsDecimal(const char* name) noexcept {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

// Whether the peer of a connected socket has hung up: its connection is on its way out and holds no
// slot any more.
bool PeerHasGone(int fd) noexcept {
    pollfd state{fd, POLLRDHUP, 0};
    // The zero timeout makes this a look and not a wait. A peer that has only shut down its
    // sending side counts as gone too, and a poll that fails leaves the connection counted.
    return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// SO_PEERCRED of fd: 0, or the errno of the failure.
int PeerCredentials(int fd, ucred& cred) noexcept {
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 ? 0 : errno;
}

// The descriptors of this process that the walk looks at are other threads' (the transport's
// connections, a scan's files), which may close them at any moment and so free their numbers for other
// files. A descriptor is therefore never used by its number beyond reading its name: the walk takes a
// descriptor of its own for the same open file, so that whatever it then examines is that file.
class OwnDescriptors {
public:
    // A descriptor for this very process, which pidfd_getfd needs as its source. If the kernel
    // refuses it, Usable is false and the count fails as a whole instead of coming out too low.
    OwnDescriptors() noexcept : m_self(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0))) {}

    bool Usable() const noexcept { return m_self.IsOpen(); }

    // A new descriptor of the socket open as number fd in the directory's listing (whose entry named
    // `name` reads "socket:[<inode>]"), with its status; none when fd is no socket or no longer that socket.
    UniqueFd TakeSocket(int directory, const char* name, int fd, struct stat& status) const noexcept {
        char target[64];
        // readlinkat writes no terminating zero, so one byte is left free for it.
        const ssize_t length = ::readlinkat(directory, name, target, sizeof target - 1);
        if (length <= 0) {
            return {};
        }
        target[length] = '\0';
        unsigned long long inode = 0;
        if (std::sscanf(target, "socket:[%llu]", &inode) != 1) {
            return {};
        }
        // Between the reading of the name and this call the number may have passed to another
        // file. The copy then refers to that file, which the inode comparison below finds out.
        UniqueFd copy(static_cast<int>(::syscall(SYS_pidfd_getfd, m_self.Get(), fd, 0)));
        if (!copy.IsOpen()) {
            return {};
        }
        // An entry that read "socket:[4711]" must give a socket with inode 4711; anything else is
        // dropped, and the copy closes itself.
        if (::fstat(copy.Get(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
            static_cast<unsigned long long>(status.st_ino) != inode) {
            return {};
        }
        return copy;
    }

private:
    const UniqueFd m_self;
};

}  // namespace

// Reads the groups anew for this object, and GetRoles then looks each user name up directly.
GroupsContext::GroupsContext(ozu::ITracer* tracer)
    : m_tracer(tracer), m_groups(std::make_shared<const tools::ProductGroups>()) {}

// Takes groups and names from the cache, which must outlive this object because only its address
// is kept.
GroupsContext::GroupsContext(ozu::ITracer* tracer, UserDatabaseCache& cache)
    : m_tracer(tracer), m_userDatabase(&cache), m_groups(cache.Groups()) {}

GroupsContext::~GroupsContext() {
    tools::WipeBuffer(m_buffer);
}

// Finds the roles of a uid by way of its user name and remembers them for the life of this object,
// so that many connections of one user cost one lookup. A uid without a name gets the plain user
// role, which is remembered as well.
Role::Type GroupsContext::GetRoles(std::uint32_t uid) {
    if (const auto cached = m_cache.find(uid); cached != m_cache.end()) {
        return cached->second;
    }
    const char* name = nullptr;
    // Declared outside the branch because name points into it until the roles are found.
    std::string kept;
    int error = 0;
    if (m_userDatabase != nullptr) {
        kept = m_userDatabase->UserName(uid, error);
        name = kept.c_str();
    } else {
        error = tools::GetUserNameByUid(m_buffer, uid, name);
    }
    Role::Type roles = Role::User;
    if (name != nullptr && *name != '\0') {
        roles = m_groups->GetUserRoles(name, uid);
    } else {
        OZU_TRACE(m_tracer, ozu::eTraceInfo,
                  "There is no user name for UID \"" << uid << "\". Lets consider it is as non-admin user."
                                                     << " Error: " << std::strerror(error));
    }
    // Wiped only now, since without the cache name may point into this buffer while the roles are
    // looked up.
    tools::WipeBuffer(m_buffer);
    m_cache.emplace(uid, roles);
    return roles;
}

OzuRemoteAuth::OzuRemoteAuth(ozu::IServiceLocator* locator, const OzuRemoteAuthSettings& settings,
                             const SignatureChecker& checker)
    : ObjectRootEx(locator), m_settings(settings), m_checker(checker) {}

result_t OzuRemoteAuth::OnAccept(int listenFd, int newFd) {
    ozu::ITracer* const tracer = GetTracer();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // Whatever admission ran before on this thread, its peer is not this connection's.
    ClearPeerAdmitted();

    sockaddr_un addr{};
    socklen_t addrlen = sizeof addr;
    if (!OZU_TRACE_CHECK(tracer, ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &addrlen) == 0,
                         "Cannot getsockname listenFd")) {
        return ozu::eFail;
    }
    if (addr.sun_family != AF_UNIX) {
        return ozu::eFail;
    }

    ozu::objptr_t<IStartupDataProvider> startupDataProvider;
    result_t result =
        OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(GetServiceLocator(), startupDataProvider.Ref()),
                               "Cannot get IStartupDataProvider interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    const ozu::types::string8_t& socketPath = startupDataProvider->GetStartupData().socketPath;
    const std::string_view listenPath = UnixPath(addr, addrlen);
    // A connection from any other UNIX-domain listener in the process is refused here, before its
    // peer is looked at.
    if (!SamePath(listenPath, socketPath)) {
        OZU_TRACE(tracer, ozu::eTraceError, "Unknown listen UDS socket path: \"" << listenPath << "\"");
        return ozu::eFail;
    }

    // An alias, not a copy: the credentials are written straight to where TakeAdmittedPeer reads
    // them. After a refusal they stay there, but without the mark nobody takes them.
    ucred& cred = g_lastUcred;
    if (PeerCredentials(newFd, cred) != 0) {
        OZU_TRACE_FAILED_BOOL(tracer, kPeerCredentialsCheck, "Cannot get peer credentials");
        return ozu::eFail;
    }
    ClientKind kind = ClientKind::Other;
    std::shared_ptr<const tools::ProductGroups> groups;
    result = AdmitPeer(cred, socketPath, newFd, kind, groups);
    if (OZU_SUCCEEDED(result)) {
        // Reached on success alone, so a mark on this thread stands for a connection that passed
        // every step.
        MarkPeerAdmitted(kind, std::move(groups));
        return ozu::sOk;
    }
    return result;
}

// Takes the cheap and decisive checks first and starts the signature checker last. kind and groups
// may be filled even when the result is a refusal, so the caller must use them only on success.
result_t OzuRemoteAuth::AdmitPeer(const ucred& cred, const ozu::types::string8_t& socketPath, int newFd,
                                  ClientKind& kind, std::shared_ptr<const tools::ProductGroups>& groups) {
    ozu::ITracer* const tracer = GetTracer();
    ozu::objptr_t<procfs::IParser> proc;
    result_t result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(GetServiceLocator(), proc.Ref()),
                                             "Cannot get procfs::IParser interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    ozu::types::string8_t exePath;
    // Without a path neither the permissions nor the kind can be judged, so the peer is refused.
    // FillConnectionsStatistics is milder with a peer already connected and counts it as Other.
    result = OZU_TRACE_CHECK_RESULT(tracer, proc->GetImagePath(cred.pid, exePath), "Cannot get image path");
    if (OZU_FAILED(result)) {
        return result;
    }

    std::string paths;
    // Comes before the kind is determined, so a known executable that others can write to is
    // refused as well.
    result = process_manager::CheckProcessPermissionsByPid(GetServiceLocator(), cred.pid, paths);
    if (OZU_FAILED(result)) {
        if (StoreRefusal(types::EventName::RemoteConnectionRejected, cred, exePath)) {
            (void)PublishInvalidPermissionsEvent(paths, exePath);
        }
        OZU_TRACE(tracer, ozu::eTraceError,
                  "Path '" << paths
                           << "' has non-root write permissions. Non-root user can change the peer process "
                              "executable. Reject connection from '"
                           << exePath << "'.");
        return result;
    }

    kind = ClientKindOf(exePath);
    if (kind == ClientKind::Other) {
        // A program known to fail the signature check is refused before its connection is counted: it
        // would be refused whatever the count, and a flood of it then costs little.
        const std::optional<result_t> kept = KeptVerdict(std::string(exePath.data(), exePath.size()));
        // A kept success is not acted on here, because such a program must still pass the limits;
        // CheckSignature finds it again later.
        if (kept && OZU_FAILED(*kept)) {
            OZU_TRACE(tracer, ozu::eTraceDebug, "Check signature for " << exePath);
            return RefuseSignature(cred, exePath, *kept);
        }
    }

    // Destroyed (its lookup buffer wiped) on every path out of here.
    GroupsContext groupsContext(tracer, m_userDatabase);
    // Handed out before the decision, so that the connection's roles rest on the same groups as
    // the administrator test below.
    groups = groupsContext.Groups();
    ConnectionsStatistics connectionsStatistics;
    result = FillConnectionsStatistics(groupsContext, *proc, socketPath, newFd, connectionsStatistics);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, kConnectionsStatisticsCheck, result,
                                "Error while connection statistics gathering.");
        return result;
    }

    const KindDecision decision =
        DecideByKind(kind, cred.uid, groupsContext.IsAdmin(cred.uid), connectionsStatistics, m_settings);
    switch (decision.outcome) {
        case KindDecision::Outcome::Admit:
            OZU_TRACE(tracer, ozu::eTraceDebug, decision.text << exePath);
            return ozu::sOk;
        case KindDecision::Outcome::Refuse:
            OZU_TRACE_FAILED_BOOL(tracer, decision.expression, decision.text);
            return ozu::eProhibited;
        case KindDecision::Outcome::RefuseQuiet:
            OZU_TRACE(tracer, ozu::eTraceInfo, decision.text);
            return ozu::eProhibited;
        case KindDecision::Outcome::WithinLimit:
            break;
    }

    // The control tool is admitted on its limit alone; what is left after this is Other, which
    // goes to the signature check.
    if (kind == ClientKind::ControlTool) {
        OZU_TRACE(tracer, ozu::eTraceDebug, "Allow vorn-control " << exePath);
        return ozu::sOk;
    }
    OZU_TRACE(tracer, ozu::eTraceDebug, "Check signature for " << exePath);
    result = CheckSignature(exePath);
    return OZU_FAILED(result) ? RefuseSignature(cred, exePath, result) : ozu::sOk;
}

// Shared by a verdict kept from earlier and one just reached. The result is passed back unchanged,
// and the event is published at most once a minute for the same uid and path.
result_t OzuRemoteAuth::RefuseSignature(const ucred& cred, const ozu::types::string8_t& exePath,
                                        result_t result) {
    OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot check signature");
    if (StoreRefusal(types::EventName::IntegrityCheckFailed, cred, exePath)) {
        (void)PublishIntegrityCheckFailedEvent(exePath);
    }
    return result;
}

// Walks the process's open descriptors and counts those that are live connections of the control
// socket. Entries that vanish during the walk are skipped, but a failure to start the walk is
// returned, so that a new peer is not judged on an empty count.
result_t OzuRemoteAuth::FillConnectionsStatistics(GroupsContext& groupsContext, procfs::IParser& proc,
                                                  const ozu::types::string8_t& socketPath, int newFd,
                                                  ConnectionsStatistics& connectionsStatistics) {
    ozu::ITracer* const tracer = GetTracer();
    const pid_t self = ::getpid();
    DIR* const opened = ::opendir(kProcSelfFd);
    // Saved at once, because the calls that follow may change errno before it is traced.
    const int openError = errno;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, &::closedir);
    if (!OZU_TRACE_CHECK(tracer, dir, "Cannot open " << kProcSelfFd << ": " << std::strerror(openError))) {
        return ozu::eFail;
    }
    // Belongs to dir, which closes it; it must not be closed separately.
    const int dirFd = ::dirfd(dir.get());
    const OwnDescriptors descriptors;
    if (!OZU_TRACE_CHECK(tracer, descriptors.Usable(),
                         "Cannot open a descriptor of the service process: " << std::strerror(errno))) {
        return ozu::eFail;
    }
    // A connection counts once however many descriptors of its socket the process holds at the moment:
    // an admission running beside this one holds copies of the sockets it walks, the new one's too.
    std::set<std::pair<dev_t, ino_t>> counted;
    // Entered in advance so that the new connection is not counted against itself through a copy
    // that another admission holds.
    if (struct stat admitted{}; ::fstat(newFd, &admitted) == 0) {
        counted.emplace(admitted.st_dev, admitted.st_ino);
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!IsDecimal(entry->d_name)) {
            continue;  // ".", ".." and anything that is no descriptor
        }
        const int number = std::atoi(entry->d_name);
        if (number == newFd || number == dirFd) {
            continue;
        }
        struct stat socket {};
        // Closed at the end of each round. From here on the socket is examined through this copy,
        // and the listed number serves only for the trace.
        const UniqueFd held = descriptors.TakeSocket(dirFd, entry->d_name, number, socket);
        if (!held.IsOpen()) {
            continue;  // no socket, or closed meanwhile
        }
        const int fd = held.Get();
        // The copies that this walk makes can turn up in the listing under new numbers; they carry
        // the same inode and are dropped here.
        if (!counted.emplace(socket.st_dev, socket.st_ino).second) {
            continue;
        }
        if (!IsControlSocketPeer(socketPath, fd) || PeerHasGone(fd)) {
            continue;
        }
        ucred cred{};
        if (const int error = PeerCredentials(fd, cred); error != 0) {
            // With no uid to go by, the connection takes a slot of both limits: with 9 users
            // counted and a limit of 10, one such peer fills it. No user's own share grows.
            ++connectionsStatistics.fromUsers;
            ++connectionsStatistics.fromAdmins;
            OZU_TRACE(tracer, ozu::eTraceInfo,
                      "getpeercred(" << number << ") failed: " << std::strerror(error));
            continue;
        }
        if (cred.pid == self) {
            continue;  // the listening socket, and connections of the service to itself
        }
        ozu::types::string8_t exePath;
        if (OZU_FAILED(proc.GetImagePath(cred.pid, exePath))) {
            OZU_TRACE(tracer, ozu::eTraceInfo, "Cannot get image path for Pid: \"" << cred.pid << "\"");
            // The empty path makes the kind Other, so the connection still counts as an
            // administrator's or a user's.
            exePath.clear();
        }
        const ClientKind kind = ClientKindOf(exePath);
        const bool admin = groupsContext.IsAdmin(cred.uid);
        CountConnection(connectionsStatistics, cred.uid, admin, kind);
        const bool rootAgent =
            cred.uid == 0 && (kind == ClientKind::EndpointAgent || kind == ClientKind::TelvoAgent);
        if (admin && !rootAgent && kind == ClientKind::Other) {
            OZU_TRACE(tracer, ozu::eTraceInfo, "There is unknow connected client: \"" << exePath << "\"");
        }
    }
    return ozu::sOk;
}

// An accepted socket carries its listener's address as its own local name, so comparing that name
// with the socket path picks out the service's side of each connection. A descriptor that cannot
// be examined is reported as no match.
bool OzuRemoteAuth::IsControlSocketPeer(const ozu::types::string8_t& socketPath, int fd) {
    ozu::ITracer* const tracer = GetTracer();
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        OZU_TRACE(tracer, ozu::eTraceInfo, "fstat(" << fd << ") failed: " << std::strerror(errno));
        return false;
    }
    if (!S_ISSOCK(status.st_mode)) {
        return false;
    }
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (errno != EBADF) {
            OZU_TRACE(tracer, ozu::eTraceInfo, "getsockname(" << fd << ") failed: " << std::strerror(errno));
        }
        return false;
    }
    // A socket without a name reports the family alone, 2 bytes, and is ruled out before the paths
    // are compared.
    return address.sun_family == AF_UNIX && length > sizeof(sa_family_t) &&
           SamePath(UnixPath(address, length), socketPath);
}

result_t OzuRemoteAuth::CheckSignature(const ozu::types::string8_t& exePath) {
    const std::string path(exePath.data(), exePath.size());
    // Looked up again because AdmitPeer acts on kept failures only, and another thread may have
    // finished the same check since.
    if (const std::optional<result_t> kept = KeptVerdict(path)) {
        return *kept;
    }
    // Taken before the checker starts, to be compared with the files after it ends.
    const std::optional<CheckedFiles> before = IdentifyChecked(path);
    bool timedOut = false;
    const result_t result = RunSignatureCheck(m_checker, path, &timedOut);
    if (timedOut) {
        OZU_TRACE(GetTracer(), ozu::eTraceWarning,
                  "The integrity checker ran over " << m_checker.timeLimit.count() << " ms for " << exePath
                                                    << " and was killed");
    }
    // Only the checker's own verdict on a file that stayed the same while it ran is kept: a checker that
    // could not start or was killed said nothing about the file.
    const bool verdict = result == ozu::sOk || (result == ozu::eFail && !timedOut);
    // If the program or its manifest changed during the run, the verdict still decides this
    // connection but is not kept for the next. The test of before is needed too: two failed looks
    // would compare equal, and there would be no identity to keep.
    if (verdict && before && IdentifyChecked(path) == before) {
        m_verdicts.Keep(*before, result);
    }
    return result;
}

std::optional<CheckedFiles> OzuRemoteAuth::IdentifyChecked(const std::string& exePath) {
    const std::optional<FileIdentity> program = IdentifyFile(exePath);
    if (!program) {
        return std::nullopt;
    }
    // A missing manifest is part of the identity, so adding one later makes the kept verdict
    // invalid.
    return CheckedFiles{*program, IdentifyFile(ManifestPathOf(exePath))};
}

std::optional<result_t> OzuRemoteAuth::KeptVerdict(const std::string& exePath) {
    const std::optional<CheckedFiles> files = IdentifyChecked(exePath);
    // A program that cannot be examined has no identity to look up, and the caller gets the same
    // empty answer as for one not checked yet.
    std::optional<result_t> kept = files ? m_verdicts.Find(*files) : std::nullopt;
    if (kept) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Signature of " << exePath << " unchanged since its check");
    }
    return kept;
}

// Tells the caller whether to publish an event for this refusal. The kind of event, the uid and
// the path each open a window of their own, so one user's refusals do not hide another's.
bool OzuRemoteAuth::StoreRefusal(types::EventName::Type type, const ucred& cred,
                                 const ozu::types::string8_t& exePath) {
    std::uint32_t refusals = 0;
    if (m_refusals.Store(type, cred.uid, std::string(exePath.data(), exePath.size()),
                         RefusalEvents::Clock::now(), refusals)) {
        return true;
    }
    OZU_TRACE(GetTracer(), ozu::eTraceInfo,
              "Refusal of uid " << cred.uid << " for '" << exePath << "' not stored again within a minute: "
                                << refusals << " refusals stand for its stored event");
    return false;
}

result_t OzuRemoteAuth::PublishEvent(const Event& event) {
    ozu::ITracer* const tracer = GetTracer();
    ozu::objptr_t<IEventPublisher> publisher;
    result_t result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(GetServiceLocator(), publisher.Ref()),
                                             "Cannot get IEventPublisher interface");
    if (OZU_SUCCEEDED(result)) {
        result = OZU_TRACE_CHECK_RESULT(tracer, publisher->Publish(event), "Cannot publish event");
    }
    return result;
}

// Adds the fields one after another and stops at the first failure, so that an event lacking its
// reason, path or process is not published.
result_t OzuRemoteAuth::PublishInvalidPermissionsEvent(const std::string& paths,
                                                       const ozu::types::string8_t& exePath) {
    Event event(types::EventName::RemoteConnectionRejected, types::DangerLevel::Critical,
                types::Initiator::Product);
    result_t result = event.AddData(types::AdditionalName::Reason, std::string("InvalidPermissions"));
    if (OZU_SUCCEEDED(result)) {
        result = event.AddData(types::AdditionalName::Path, paths);
    }
    if (OZU_SUCCEEDED(result)) {
        result = event.AddData(types::AdditionalName::Process, exePath);
    }
    return OZU_SUCCEEDED(result) ? PublishEvent(event) : result;
}

result_t OzuRemoteAuth::PublishIntegrityCheckFailedEvent(const ozu::types::string8_t& exePath) {
    Event event(types::EventName::IntegrityCheckFailed, types::DangerLevel::Critical,
                types::Initiator::Product);
    const result_t result = event.AddData(types::AdditionalName::FileName, exePath);
    // As above, the event goes out only when its file name could be added.
    return OZU_SUCCEEDED(result) ? PublishEvent(event) : result;
}

}  // namespace qel::remote
