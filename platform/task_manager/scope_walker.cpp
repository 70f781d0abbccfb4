#include "platform/task_manager/scope_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

namespace platform::task_manager {
namespace {

using qel::settings::Masks;
using qel::settings::ScanScope;

// Directories a walk keeps open at once; deeper ones get their ancestors closed and opened again on
// the way back.
constexpr std::size_t kMaxOpenDirectories = 64;
constexpr std::size_t kEntriesBuffer = 32 * 1024;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The kernel's own file systems: proc, sysfs, usbdevfs, devpts, cgroup and cgroup2, debugfs, tracefs,
// securityfs, bpf, pstore, configfs, fusectl, binfmt_misc, efivarfs, selinuxfs, mqueue, nsfs.
constexpr unsigned long kPseudoFileSystems[] = {
    0x9fa0,     0x62656572, 0x9fa2,     0x1cd1,     0x27e0eb,   0x63677270,
    0x64626720, 0x74726163, 0x73636673, 0xcafe4a11, 0x6165676c, 0x62656570,
    0x65735543, 0x42494e4d, 0xde5e81e4, 0xf97cff8c, 0x19800202, 0x6e736673,
};
// Mount points of the kernel's trees whose file system type does not tell them apart (devtmpfs).
constexpr std::string_view kPseudoRoots[] = {"/proc", "/sys", "/dev"};

bool MatchesAll(const Masks& masks) {
    return masks.size() == 1 && masks.front() == "*";
}

bool Matches(const Masks& masks, const std::string& name) {
    return MatchesAll(masks) || std::any_of(masks.begin(), masks.end(), [&](const auto& mask) {
               return ::fnmatch(mask.c_str(), name.c_str(), 0) == 0;
           });
}

// True when path is folder itself or lies below it.
bool IsWithin(const std::string& path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    if (path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

bool IsExcluded(const ScanScope& scope, const std::string& path, const std::string& name) {
    return std::any_of(scope.exclusions.begin(), scope.exclusions.end(), [&](const auto& exclusion) {
        return exclusion.use && !exclusion.path.empty() && IsWithin(path, exclusion.path.view()) &&
               (exclusion.area_mask.empty() || Matches(exclusion.area_mask, name));
    });
}

// folder/name into path, whose storage is kept from one entry to the next.
void Join(const std::string& folder, std::string_view name, std::string& path) {
    path.assign(folder);
    if (path.back() != '/') {
        path += '/';
    }
    path += name;
}

unsigned char TypeFromMode(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return DT_DIR;
        case S_IFREG:
            return DT_REG;
        case S_IFIFO:
            return DT_FIFO;
        case S_IFSOCK:
            return DT_SOCK;
        case S_IFCHR:
            return DT_CHR;
        case S_IFBLK:
            return DT_BLK;
        default:
            return DT_UNKNOWN;
    }
}

bool IsSpecial(unsigned char type) {
    return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

struct Entry {
    std::string name;
    unsigned char type;
    ino_t inode;
};

// One directory on the way down: its entries were read when it was entered.
struct Frame {
    int fd = -1;  // -1 while closed to spare descriptors
    std::string path;
    std::string name;  // in the parent; empty for an area's root
    Identity identity;
    std::vector<Entry> entries;
    std::size_t next = 0;  // the entry to take next
    double start = 0;      // the walk's progress when the directory was entered
    double share = 0;      // its part of the whole walk
};

// Every entry but "." and ".."; false when reading failed before the end (the entries read stay).
bool ReadEntries(int fd, std::vector<Entry>& entries) {
    alignas(dirent64) char buffer[kEntriesBuffer];
    for (;;) {
        const ssize_t length = ::getdents64(fd, buffer, sizeof(buffer));
        if (length == 0) {
            return true;
        }
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") {
                entries.push_back(Entry{std::string(name), entry->d_type, entry->d_ino});
            }
        }
    }
}

bool IsPseudoFileSystem(int fd, const std::string& path) {
    if (std::find(std::begin(kPseudoRoots), std::end(kPseudoRoots), path) != std::end(kPseudoRoots)) {
        return true;
    }
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) {
        return false;
    }
    const auto type = static_cast<unsigned long>(info.f_type);
    return std::find(std::begin(kPseudoFileSystems), std::end(kPseudoFileSystems), type) !=
           std::end(kPseudoFileSystems);
}

class Walk {
public:
    Walk(const ScanScope& scope, const ScopeVisitor& visit, const WalkOptions& options, WalkResult& result)
        : m_scope(scope), m_visit(visit), m_result(result) {
        for (const std::string& tree : options.skippedTrees) {
            struct stat info {};
            if (::stat(tree.c_str(), &info) == 0) {
                m_skipped.push_back({info.st_dev, info.st_ino});
            }
        }
    }
    ~Walk() { CloseAll(); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // False when the visitor ended the walk.
    bool Area(const qel::settings::ScanArea& area, double share) {
        m_area = &area;
        std::string root(area.path.view());
        while (root.size() > 1 && root.back() == '/') {
            root.pop_back();
        }
        const double end = m_progress + share;
        // The area's own path may pass through links; only what lies below it is never followed.
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOTDIR) {
                ++m_result.walkedAreas;
                m_progress = end;
                return File(root);
            }
            m_result.unopened.push_back({root, errno});
            m_progress = end;
            return true;
        }
        ++m_result.walkedAreas;
        Frame frame;
        frame.fd = fd;
        frame.path = std::move(root);
        frame.start = m_progress;
        frame.share = share;
        if (!Enter(frame)) {
            ::close(fd);
            m_progress = end;
            return true;
        }
        m_frames.push_back(std::move(frame));
        ++m_open;
        const bool goOn = Run();
        CloseAll();
        m_progress = end;
        return goOn;
    }

private:
    // Identity and entries of a directory just opened; false for a directory that is not entered.
    bool Enter(Frame& frame) {
        struct stat info {};
        if (::fstat(frame.fd, &info) != 0) {
            ++m_result.unreadable;
            return false;
        }
        frame.identity = {info.st_dev, info.st_ino};
        if (std::find(m_skipped.begin(), m_skipped.end(), frame.identity) != m_skipped.end()) {
            return false;
        }
        if (!m_frames.empty() && frame.identity.device != m_frames.back().identity.device &&
            IsPseudoFileSystem(frame.fd, frame.path)) {
            return false;
        }
        if (!ReadEntries(frame.fd, frame.entries)) {
            ++m_result.unreadable;  // what was read is still walked
        }
        return true;
    }

    bool Run() {
        while (!m_frames.empty()) {
            Frame& top = m_frames.back();
            if (top.next == top.entries.size() || !Reopen(m_frames.size() - 1)) {
                if (top.next != top.entries.size()) {
                    ++m_result.unreadable;  // it went away while its branch was walked
                }
                m_progress = top.start + top.share;
                Close(top);
                m_frames.pop_back();
                continue;
            }
            const std::size_t index = top.next++;
            const double entryShare = top.share / static_cast<double>(top.entries.size());
            const double before = top.start + entryShare * static_cast<double>(index);
            m_progress = before + entryShare;
            if (!Step(top, top.entries[index], before, entryShare)) {
                return false;
            }
        }
        return true;
    }

    // One entry of the directory on top; false when the visitor ended the walk.
    bool Step(Frame& top, const Entry& entry, double before, double share) {
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(top.fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return true;
            }
            type = TypeFromMode(info.st_mode);
        }
        if (type != DT_DIR && type != DT_REG && !IsSpecial(type)) {
            return true;  // links are never followed
        }
        std::string& path = m_path;
        Join(top.path, entry.name, path);
        if (IsExcluded(m_scope, path, entry.name)) {
            return true;
        }
        if (type != DT_DIR) {
            if (!Matches(m_area->area_mask, entry.name)) {
                return true;
            }
            const scanner::ScannedObject file{
                top.fd,
                entry.name.c_str(),
                path,
                entry.inode,
                top.identity.device,
                type == DT_REG ? scanner::ObjectKind::Regular : scanner::ObjectKind::Special};
            return m_visit(file, m_progress);
        }
        const int fd = ::openat(top.fd, entry.name.c_str(), kDirectoryFlags);
        if (fd < 0) {
            // Gone, or no longer a directory: nothing to walk. Anything else is a folder left out.
            if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
                ++m_result.unreadable;
            }
            return true;
        }
        Frame child;
        child.fd = fd;
        child.path = path;
        child.name = entry.name;
        child.start = before;
        child.share = share;
        if (!Enter(child)) {
            ::close(fd);
            return true;
        }
        if (m_open == kMaxOpenDirectories) {
            for (Frame& frame : m_frames) {
                if (frame.fd >= 0) {
                    Close(frame);
                    break;
                }
            }
        }
        m_frames.push_back(std::move(child));
        ++m_open;
        return true;
    }

    // An area's root that is not a directory: a regular file is the area's one object.
    bool File(const std::string& root) {
        const std::size_t slash = root.rfind('/');
        const std::string folder = slash == 0 ? "/" : root.substr(0, slash);
        const std::string name = root.substr(slash + 1);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            m_result.unopened.push_back({root, errno});
            return true;
        }
        struct stat info {};
        struct stat directory {};
        bool goOn = true;
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            ::fstat(fd, &directory) == 0 && !IsExcluded(m_scope, root, name) &&
            Matches(m_area->area_mask, name)) {
            const scanner::ScannedObject file{fd, name.c_str(), root, info.st_ino, directory.st_dev};
            goOn = m_visit(file, m_progress);
        }
        ::close(fd);
        return goOn;
    }

    // Opens frames[index] again, with its ancestors, when it was closed; false when it is no longer
    // the directory that was entered.
    bool Reopen(std::size_t index) {
        Frame& frame = m_frames[index];
        if (frame.fd >= 0) {
            return true;
        }
        int fd = -1;
        if (index == 0) {
            fd = ::open(frame.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        } else if (Reopen(index - 1)) {
            fd = ::openat(m_frames[index - 1].fd, frame.name.c_str(), kDirectoryFlags);
        }
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || Identity{info.st_dev, info.st_ino} != frame.identity) {
            if (fd >= 0) {
                ::close(fd);
            }
            return false;
        }
        frame.fd = fd;
        ++m_open;
        return true;
    }

    void Close(Frame& frame) {
        if (frame.fd >= 0) {
            ::close(frame.fd);
            frame.fd = -1;
            --m_open;
        }
    }

    void CloseAll() {
        for (Frame& frame : m_frames) {
            Close(frame);
        }
        m_frames.clear();
    }

    const ScanScope& m_scope;
    const ScopeVisitor& m_visit;
    WalkResult& m_result;
    std::vector<Identity> m_skipped;
    const qel::settings::ScanArea* m_area = nullptr;
    std::vector<Frame> m_frames;
    std::size_t m_open = 0;
    double m_progress = 0;
    std::string m_path;  // of the entry being walked
};

bool IsWalked(const qel::settings::ScanArea& area) {
    return area.use && !area.path.empty() && area.path.view().front() == '/';
}

}  // namespace

bool HasUsedArea(const ScanScope& scope) {
    return std::any_of(scope.areas.begin(), scope.areas.end(), [](const auto& area) { return area.use; });
}

WalkResult WalkScope(const ScanScope& scope, const ScopeVisitor& visit, const WalkOptions& options) {
    WalkResult result;
    const auto walked = std::count_if(scope.areas.begin(), scope.areas.end(), IsWalked);
    Walk walk(scope, visit, options, result);
    for (const auto& area : scope.areas) {
        if (IsWalked(area) && !walk.Area(area, 1.0 / static_cast<double>(walked))) {
            result.completed = false;
            break;
        }
    }
    return result;
}

}  // namespace platform::task_manager
