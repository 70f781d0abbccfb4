/*
 * Labels containers for events and object names, splits the path of a scanned object into
 * container id and inner path, and clears leftovers from the scan tree. The clean-up walks
 * sessions, then the containers in each, and takes every container through a fixed order: unmount,
 * look for remaining mounts, read the device, remove the tree. Entries are opened and removed
 * relative to their parent's descriptor, while unmounting and the mount table work with paths.
 * Trouble with a single entry travels as an errno value and is traced; an exception ends the walk
 * and becomes the public function's result.
 */
#include "qel_common/container_tools/container_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/fs/unique_fd.h"
#include "qel_common/tools/long_path/long_path.h"

namespace qel::tools {

namespace {

using types::AdditionalName;

constexpr char kTraceSource[] = "qel_common/container_tools";
// A fixed text, so the traces of CleanContainer read the same whichever overload started the walk.
constexpr char kCleanupSignature[] = "result_t qel::tools::CleanupContainersScanDirectory(ozu::ITracer*)";
constexpr std::size_t kShortIdLength = 12;
constexpr char kMountInfo[] = "/proc/self/mountinfo";

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The error is passed in as a value, so errno is read at the call, before building the exception
// can change it.
[[noreturn]] void ThrowFileSystemError(const char* what, const std::string& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A path as the system calls take it: without the final "/", which would follow a final link.
std::string WithoutFinalSlash(std::string path) {
    // The size test keeps the root directory: "/" stays "/", while "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// One directory opened without following a link, walked in directory order. Opening and each step throw
// a file-system error.
class Directory {
public:
    Directory(int parent, const char* name, const std::string& path) : m_path(path) {
        ozu::filesystem::UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.IsOpen()) {
            ThrowFileSystemError("cannot open directory", m_path, errno);
        }
        // Until this succeeds the descriptor belongs to fd, which closes it when the constructor
        // throws. The destructor does not run in that case, so closedir never sees a null stream.
        m_dir = ::fdopendir(fd.Get());
        if (m_dir == nullptr) {
            ThrowFileSystemError("cannot open directory", m_path, errno);
        }
        fd.Release();  // the stream's now
    }
    ~Directory() { ::closedir(m_dir); }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // The descriptor stays the stream's: callers must not close it, and it is valid only as long
    // as this object lives.
    int Fd() const { return ::dirfd(m_dir); }

    // The next entry's name other than "." and "..", or none at the end.
    std::optional<std::string> Next() {
        for (;;) {
            // readdir returns null both at the end and on an error, and leaves errno alone at the
            // end. Without the reset an old errno value would turn a normal end into an exception.
            errno = 0;
            const dirent* entry = ::readdir(m_dir);
            if (entry == nullptr) {
                if (errno != 0) {
                    ThrowFileSystemError("cannot read directory", m_path, errno);
                }
                return std::nullopt;
            }
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                return std::string(entry->d_name);
            }
        }
    }

private:
    std::string m_path;
    DIR* m_dir = nullptr;
};

// The entry's own status (a link is not followed): 0, or the errno value.
int StatusOf(int directory, const std::string& name, struct stat& status) {
    return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// mountinfo writes blanks, tabs, line ends and backslashes of a mount point as octal escapes.
std::string UnescapeMountPoint(std::string_view field) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three octal digits after the backslash; anything else is copied as it stands. For
        // "a\040b" at i = 1 the digits give 0 * 64 + 4 * 8 + 0 = 32, a blank, and i moves on past
        // them, so the result is "a b".
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            path.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                             (field[i + 3] - '0')));
            i += 3;
        } else {
            path.push_back(field[i]);
        }
    }
    return path;
}

// True when a file system is mounted at path or below it (path is a real path, without links). An
// unreadable mount table counts as a mount: nothing is removed blindly.
bool HasMountAtOrBelow(const std::string& path) {
    // The table lists the mounts that this process sees in its own mount namespace.
    std::ifstream table(kMountInfo);
    if (!table) {
        return true;
    }
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // The mount point is the fifth blank-separated field. Splitting comes before unescaping,
        // since a blank inside a mount point is still written as \040 here and does not end the
        // field.
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) {
            continue;
        }
        const std::string point = UnescapeMountPoint(mountPoint);
        // The "/" test keeps siblings apart: for path "/s/c1" the points "/s/c1" and "/s/c1/tmp"
        // match, but "/s/c10" does not.
        if (point == path || (point.size() > path.size() && point.compare(0, path.size(), path) == 0 &&
                              point[path.size()] == '/')) {
            return true;
        }
    }
    // getline also stops on a read error. bad() is set then but not at a normal end, so a table
    // read only in part counts as a mount too.
    return table.bad();
}

// Removes name below directory and everything under it that lies on device; an entry of another file
// system is neither entered nor removed. 0, or the first errno value met (the walk goes on past it).
int RemoveTree(int directory, const std::string& name, dev_t device) {
    struct stat status {};
    if (const int error = StatusOf(directory, name, status); error != 0) {
        // An entry that is already gone counts as removed.
        return error == ENOENT ? 0 : error;
    }
    // Tested before anything is opened or unlinked, at every level of the recursion, so a mount
    // that appears during the walk is left alone and reported as EXDEV.
    if (status.st_dev != device) {
        return EXDEV;
    }
    // Links, sockets and other non-directories go here; a link is removed itself and its target is
    // not touched.
    if (!S_ISDIR(status.st_mode)) {
        return ::unlinkat(directory, name.c_str(), 0) == 0 ? 0 : errno;
    }
    int first = 0;
    {
        ozu::filesystem::UniqueFd fd(
            ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.IsOpen()) {
            return errno;
        }
        DIR* entries = ::fdopendir(fd.Get());
        if (entries == nullptr) {
            return errno;
        }
        fd.Release();  // the stream's now
        // The names are collected first, so that removing entries does not disturb the directory
        // stream while it is being read.
        std::vector<std::string> names;
        // errno is cleared before each readdir, also after emplace_back, which may change it.
        // After the loop it is therefore 0 at the end of the directory, or the read error.
        for (errno = 0; const dirent* entry = ::readdir(entries); errno = 0) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
        }
        first = errno;
        for (const std::string& entry : names) {
            // Each level keeps its stream open during the recursion, so a tree of depth n holds n
            // descriptors at once.
            const int error = RemoveTree(::dirfd(entries), entry, device);
            if (first == 0) {
                first = error;
            }
        }
        ::closedir(entries);
    }
    // Tried even after a failure below. If something is left inside, this call fails as well, but
    // first keeps the earlier error, which names the cause better than "not empty".
    if (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0 && first == 0) {
        first = errno;
    }
    return first;
}

// The container directory `name` of the session directory open at session (path: its path as traced).
void CleanContainer(ozu::ITracer* tracer, int session, const std::string& name, const std::string& path) {
    OZU_TRACE(tracer, ozu::eTraceDebug, kCleanupSignature << ": orphan directory found: " << path);
    // EINVAL is what the call gives for a directory that is no mount point, for instance when only
    // the empty directory was left behind; removal then goes on. Any other error, such as EBUSY
    // for a mount in use, leaves the container as it is.
    if (::umount2(path.c_str(), UMOUNT_NOFOLLOW) == 0) {
        OZU_TRACE(tracer, ozu::eTraceDebug, path << " unmounted successfully");
    } else if (errno != EINVAL) {
        // Saved at once, because the trace below may change errno.
        const int error = errno;
        OZU_TRACE(tracer, ozu::eTraceError,
                  kCleanupSignature << ": failed to unmount " << path << ": " << std::strerror(error));
        return;
    }
    // The directory as the mount table names it: the session's real path, links resolved.
    ozu::types::string8_t sessionPath;
    // Without the real path the mount table cannot be searched, so the container is treated as
    // busy and nothing is removed.
    int error = OZU_SUCCEEDED(GetDescriptorPath(session, sessionPath)) ? 0 : EBUSY;
    // A single umount2 takes off only the topmost mount. If another was stacked beneath it, the
    // path is still in the table and removal stops here with EBUSY.
    if (error == 0 && HasMountAtOrBelow(std::string(sessionPath.view()) + "/" + name)) {
        error = EBUSY;
    }
    if (error == 0) {
        // The unmounted directory is the one below the mount; its device is read again.
        struct stat below {};
        error = StatusOf(session, name, below);
        if (error == 0) {
            // The device passed down bounds the whole removal. One read before the unmount would
            // be that of the container's file system, and RemoveTree would refuse the directory
            // with EXDEV.
            error = RemoveTree(session, name, below.st_dev);
        }
    }
    if (error == 0) {
        OZU_TRACE(tracer, ozu::eTraceDebug, kCleanupSignature << ": " << path << " has been removed");
    } else {
        OZU_TRACE(tracer, ozu::eTraceError,
                  kCleanupSignature << ": failed to remove " << path << ": " << ErrorText(error));
    }
}

// The entry `name` of the directory open at parent is expected to be a directory; else it is traced.
// True for a directory, with its status.
bool IsDirectoryEntry(ozu::ITracer* tracer, int parent, const std::string& name, const std::string& path,
                      struct stat& status) {
    if (const int error = StatusOf(parent, name, status); error != 0) {
        OZU_TRACE(tracer, ozu::eTraceError, "Cannot access " << path << ": " << ErrorText(error));
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        OZU_TRACE(tracer, ozu::eTraceWarning, "Unexpected: " << path << " is not a directory");
        return false;
    }
    return true;
}

}  // namespace

// Each field is tried even when an earlier one could not be added, so sOk speaks for the type
// field alone.
result_t ContainerObjectId::AddToEvent(Event& event) const {
    (void)event.AddData(isImage ? AdditionalName::ImageId : AdditionalName::ContainerId, id);
    if (!name.empty()) {
        (void)event.AddData(isImage ? AdditionalName::ImageName : AdditionalName::ContainerName, name);
    }
    return event.AddData(isImage ? AdditionalName::ImageType : AdditionalName::ContainerType, type);
}

ozu::types::string8_t ContainerObjectId::ToString() const {
    ozu::types::string8_t text(isImage ? "[image:" : "[container:");
    // With no name, the id "0123456789abcdef" gives "[container:0123456789ab]"; a shorter id is
    // shown whole.
    text += name.empty() ? id.view().substr(0, kShortIdLength) : name.view();
    text += ']';
    return text;
}

ozu::types::string8_t ContainerObjectId::PrependTo(ozu::types::string8_t& text) const {
    const ozu::types::string8_t prefix = ToString() + std::string_view(" ");
    text.insert(0, prefix.data(), prefix.size());
    return text;
}

ozu::types::string8_t MakeContainerObjectName(const ContainerObjectId& container,
                                              const ozu::types::string8_t& path) {
    // PrependTo changes its argument, so it works on a copy and the caller's path stays as it was.
    ozu::types::string8_t name(path);
    return container.PrependTo(name);
}

result_t ParseContainerScanPath(ozu::ITracer* tracer, NativePath& path, ozu::types::string8_t& containerId) {
    const ozu::objptr_t<ozu::ITracer> holder(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    try {
        const std::size_t scanFolderIt = path.find(ContainerScanDirectory);
        // This check must come before the addition below: npos plus the length would wrap round to
        // a small offset. The scan directory is looked for anywhere in the path, not only at its
        // start.
        if (!OZU_TRACE_CHECK_AT(tracer, kTraceSource, 69, scanFolderIt != NativePath::npos,
                                "Not ContainerScanPath: " << path)) {
            return ozu::eFail;
        }
        const std::size_t relPathIt = scanFolderIt + ContainerScanDirectory.size();
        if (!OZU_TRACE_CHECK_AT(tracer, kTraceSource, 74, relPathIt < path.size(),
                                "Incorrect length of threat object path: " << path)) {
            return ozu::eFail;
        }
        NativePath rest = path.substr(relPathIt);
        OZU_TRACE(tracer, ozu::eTraceDebug, "path: " << rest);

        // For "s1/c1/etc/hosts" the session is "s1" and rest becomes "c1/etc/hosts". With no slash
        // substr(0, npos) takes all of it, so "s1" alone leaves rest empty, and the call succeeds
        // with an empty container id.
        std::size_t slash = rest.find('/');
        const NativePath sessionId = rest.substr(0, slash);
        rest = slash == NativePath::npos ? NativePath() : rest.substr(slash + 1);
        OZU_TRACE(tracer, ozu::eTraceDebug, "sessionId: " << sessionId << ", path: " << rest);

        slash = rest.find('/');
        ozu::types::string8_t id = rest.substr(0, slash);
        // Unlike the session's slash, this one is kept: "c1/etc/hosts" gives the id "c1" and the
        // absolute path "/etc/hosts".
        rest = slash == NativePath::npos ? NativePath() : rest.substr(slash);
        OZU_TRACE(tracer, ozu::eTraceDebug, "containerId: " << id << ", path: " << rest);

        // The outputs are set only after the parsing and tracing, so an exception there leaves
        // both unchanged.
        path = std::move(rest);
        containerId = std::move(id);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(tracer, "Cannot parse container scan path: ");
    }
}

result_t CleanupContainersScanDirectory(ozu::ITracer* tracer) {
    return CleanupContainersScanDirectory(tracer, NativePath(ContainerScanDirectory));
}

result_t CleanupContainersScanDirectory(ozu::ITracer* tracer, const NativePath& directory) {
    const ozu::objptr_t<ozu::ITracer> holder(tracer);
    try {
        const std::string root = WithoutFinalSlash(std::string(directory.view()));
        struct stat status {};
        // lstat sees a link itself, and the directory is then opened with O_NOFOLLOW, so a scan
        // directory that is a link ends in an error and is not walked.
        if (::lstat(root.c_str(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return ozu::sOk;
            }
            ThrowFileSystemError("cannot query the status", root, errno);
        }
        Directory sessions(AT_FDCWD, root.c_str(), root);
        while (const auto session = sessions.Next()) {
            const std::string sessionPath = root + "/" + *session;
            if (!IsDirectoryEntry(tracer, sessions.Fd(), *session, sessionPath, status)) {
                continue;
            }
            {
                // The block closes this stream before the session directory is removed. A session
                // that cannot be opened throws and so ends the walk for the later sessions too.
                Directory containers(sessions.Fd(), session->c_str(), sessionPath);
                while (const auto container = containers.Next()) {
                    const std::string containerPath = sessionPath + "/" + *container;
                    if (IsDirectoryEntry(tracer, containers.Fd(), *container, containerPath, status)) {
                        CleanContainer(tracer, containers.Fd(), *container, containerPath);
                    }
                }
            }
            // Only an emptied session directory goes; anything left in it keeps it.
            (void)::unlinkat(sessions.Fd(), session->c_str(), AT_REMOVEDIR);
        }
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(tracer, "Failed to cleanup containers scan directory: ");
    }
}

}  // namespace qel::tools
