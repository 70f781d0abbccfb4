#include "platform/task_manager/scope_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>

#include "ozu/fs/unique_fd.h"

namespace platform::task_manager {
namespace {

using ozu::filesystem::UniqueFd;
using qel::settings::Masks;
using qel::settings::ScanScope;

// Directories a walk keeps open at once; the shallower ones are closed and opened again, from their
// child, on the way back.
constexpr std::size_t kMaxOpenDirectories = 64;
constexpr std::size_t kEntriesBuffer = 32 * 1024;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
// A step of an area's path: whatever is there, a link included, without opening it for reading.
constexpr int kStepFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
// Links followed on one area's path, as the kernel's own resolution allows.
constexpr int kMaxLinks = 40;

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

bool Matches(const Masks& masks, const char* name) {
    return MatchesAll(masks) || std::any_of(masks.begin(), masks.end(), [&](const auto& mask) {
               return ::fnmatch(mask.c_str(), name, 0) == 0;
           });
}

// True when path is folder itself or lies below it.
bool IsWithin(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    if (path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

bool IsExcluded(const ScanScope& scope, std::string_view path, const char* name) {
    return std::any_of(scope.exclusions.begin(), scope.exclusions.end(), [&](const auto& exclusion) {
        return exclusion.use && !exclusion.path.empty() && IsWithin(path, exclusion.path.view()) &&
               (exclusion.area_mask.empty() || Matches(exclusion.area_mask, name));
    });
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

Identity IdentityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

bool IsPseudoFileSystem(int fd, std::string_view path) {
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

// Whether someone other than root or the scan's own user (its file-system identity) could have put the
// link in the directory: the link or the directory is someone else's, or the directory lets others add
// and remove its entries.
bool CouldBePlanted(const struct stat& link, const struct stat& directory) {
    // An identity that cannot be set answers with the one in force.
    const auto self = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    const auto foreign = [&](uid_t owner) { return owner != 0 && owner != self; };
    if (foreign(link.st_uid) || foreign(directory.st_uid)) {
        return true;
    }
    const bool othersWrite = (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // In a sticky directory only an entry's owner may remove or rename it.
    return othersWrite && (directory.st_mode & S_ISVTX) == 0;
}

// The components of a path, last first, so that the next one is taken from the back.
void PushComponents(std::string_view path, std::vector<std::string>& pending) {
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > begin) {
            pending.emplace_back(path.substr(begin, end - begin));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        end = slash;
    }
}

// Where an area's path leads: a directory open for reading, or the directory holding a file with the
// file's name; otherwise the errno of the step that failed.
struct AreaRoot {
    UniqueFd directory;
    std::string fileName;  // empty for a directory area
    int error = 0;
};

AreaRoot ResolveArea(std::string_view path) {
    AreaRoot root;
    UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.Get() < 0) {
        root.error = errno;
        return root;
    }
    std::vector<std::string> pending;
    PushComponents(path, pending);
    int links = 0;
    while (!pending.empty()) {
        const std::string step = std::move(pending.back());
        pending.pop_back();
        if (step == ".") {
            continue;
        }
        UniqueFd next(::openat(at.Get(), step.c_str(), kStepFlags));
        struct stat info {};
        if (next.Get() < 0 || ::fstat(next.Get(), &info) != 0) {
            root.error = errno;
            return root;
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat directory {};
            if (::fstat(at.Get(), &directory) != 0) {
                root.error = errno;
                return root;
            }
            if (CouldBePlanted(info, directory) || ++links > kMaxLinks) {
                root.error = ELOOP;
                return root;
            }
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(next.Get(), "", target, sizeof(target));
            if (length <= 0 || static_cast<std::size_t>(length) == sizeof(target)) {
                root.error = length < 0 ? errno : ENAMETOOLONG;
                return root;
            }
            const std::string_view text(target, static_cast<std::size_t>(length));
            PushComponents(text, pending);
            if (text.front() == '/') {
                at.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (at.Get() < 0) {
                    root.error = errno;
                    return root;
                }
            }
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            at = std::move(next);
            continue;
        }
        if (!pending.empty()) {
            root.error = ENOTDIR;
            return root;
        }
        root.fileName = step;
        root.directory = std::move(at);
        return root;
    }
    root.directory.Reset(::openat(at.Get(), ".", kDirectoryFlags));
    if (root.directory.Get() < 0) {
        root.error = errno;
    }
    return root;
}

// The entries of a directory as it was read when the walk entered it, their names side by side.
class Entries {
public:
    void Add(std::string_view name, unsigned char type, ino_t inode) {
        m_items.push_back({m_names.size(), type, inode});
        m_names.append(name);
        m_names.push_back('\0');
    }
    std::size_t Size() const noexcept { return m_items.size(); }
    const char* Name(std::size_t index) const noexcept { return m_names.data() + m_items[index].offset; }
    std::size_t NameLength(std::size_t index) const noexcept {
        const std::size_t end = index + 1 < m_items.size() ? m_items[index + 1].offset : m_names.size();
        return end - m_items[index].offset - 1;
    }
    unsigned char Type(std::size_t index) const noexcept { return m_items[index].type; }
    ino_t Inode(std::size_t index) const noexcept { return m_items[index].inode; }

private:
    struct Item {
        std::size_t offset;
        unsigned char type;
        ino_t inode;
    };
    std::string m_names;  // each name followed by a NUL
    std::vector<Item> m_items;
};

// Every entry but "." and ".."; false when reading failed before the end (the entries read stay).
bool ReadEntries(int fd, Entries& entries) {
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
                entries.Add(name, entry->d_type, entry->d_ino);
            }
        }
    }
}

// One directory on the way down. Its own name is the entry of its parent taken last.
struct Frame {
    UniqueFd fd;  // closed at times to spare descriptors
    Identity identity;
    std::size_t pathLength = 0;  // of the walk's path up to this directory
    Entries entries;
    std::size_t next = 0;  // the entry to take next
    double start = 0;      // the walk's progress when the directory was entered
    double share = 0;      // its part of the whole walk
    bool pseudo = false;   // on one of the kernel's file systems (only an area's root can be)
};

class Walk {
public:
    Walk(const ScanScope& scope, const ScopeVisitor& visit, const WalkOptions& options, WalkResult& result)
        : m_scope(scope), m_visit(visit), m_maxDepth(options.maxDepth), m_result(result) {
        for (const std::string& tree : options.skippedTrees) {
            struct stat info {};
            if (::stat(tree.c_str(), &info) == 0) {
                m_skipped.push_back(IdentityOf(info));
            }
        }
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // False when the visitor ended the walk.
    bool Area(const qel::settings::ScanArea& area, double share) {
        m_area = &area;
        std::string path(area.path.view());
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        const double end = m_progress + share;
        AreaRoot root = ResolveArea(path);
        if (root.error != 0) {
            m_result.unopened.push_back({path, root.error});
            m_progress = end;
            return true;
        }
        ++m_result.walkedAreas;
        if (!root.fileName.empty()) {
            m_progress = end;
            return File(root.directory.Get(), root.fileName, path);
        }
        m_areaPath = path;
        m_path = std::move(path);
        Frame frame;
        frame.fd = std::move(root.directory);
        frame.pathLength = m_path.size();
        frame.start = m_progress;
        frame.share = share;
        if (!Enter(frame, nullptr)) {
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
    bool Enter(Frame& frame, const Frame* parent) {
        struct stat info {};
        if (::fstat(frame.fd.Get(), &info) != 0) {
            ++m_result.unreadable;
            return false;
        }
        frame.identity = IdentityOf(info);
        if (std::find(m_skipped.begin(), m_skipped.end(), frame.identity) != m_skipped.end()) {
            return false;
        }
        const std::string_view path(m_path.data(), frame.pathLength);
        if (parent == nullptr) {
            frame.pseudo = IsPseudoFileSystem(frame.fd.Get(), path);
        } else if (frame.identity.device != parent->identity.device) {
            if (IsPseudoFileSystem(frame.fd.Get(), path)) {
                return false;
            }
        } else {
            frame.pseudo = parent->pseudo;
        }
        if (!ReadEntries(frame.fd.Get(), frame.entries)) {
            ++m_result.unreadable;  // what was read is still walked
        }
        return true;
    }

    bool Run() {
        while (!m_frames.empty()) {
            Frame& top = m_frames.back();
            if (top.next == top.entries.Size()) {
                Leave();
                continue;
            }
            const std::size_t index = top.next++;
            const double entryShare = top.share / static_cast<double>(top.entries.Size());
            const double before = top.start + entryShare * static_cast<double>(index);
            m_progress = before + entryShare;
            if (!Step(top, index, before, entryShare)) {
                return false;
            }
        }
        return true;
    }

    // The directory on top is done: its parent, opened again when it was closed, is the top again.
    void Leave() {
        const std::size_t top = m_frames.size() - 1;
        m_progress = m_frames[top].start + m_frames[top].share;
        if (top > 0 && !Reopen(top - 1)) {
            // Gone since it was entered: what is left of it is not walked.
            Frame& parent = m_frames[top - 1];
            if (parent.next < parent.entries.Size()) {
                ++m_result.unreadable;
            }
            parent.next = parent.entries.Size();
        }
        Close(m_frames[top]);
        m_frames.pop_back();
        if (!m_frames.empty()) {
            m_path.resize(m_frames.back().pathLength);
        }
    }

    // One entry of the directory on top; false when the visitor ended the walk.
    bool Step(Frame& top, std::size_t index, double before, double share) {
        const char* name = top.entries.Name(index);
        unsigned char type = top.entries.Type(index);
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(top.fd.Get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return true;
            }
            type = TypeFromMode(info.st_mode);
        }
        if (type != DT_DIR && type != DT_REG && !IsSpecial(type)) {
            return true;  // links are never followed
        }
        if (m_path.back() != '/') {
            m_path.push_back('/');
        }
        m_path.append(name, top.entries.NameLength(index));
        if (IsExcluded(m_scope, m_path, name)) {
            m_path.resize(top.pathLength);
            return true;
        }
        if (type != DT_DIR) {
            bool goOn = true;
            if (Matches(m_area->area_mask, name)) {
                const scanner::ScannedObject file{
                    top.fd.Get(),
                    name,
                    m_path,
                    top.entries.Inode(index),
                    top.identity.device,
                    type == DT_REG ? scanner::ObjectKind::Regular : scanner::ObjectKind::Special,
                    top.pseudo};
                goOn = m_visit(file, m_progress);
            }
            m_path.resize(top.pathLength);
            return goOn;
        }
        if (m_frames.size() > m_maxDepth) {
            ++m_result.unreadable;
            ++m_result.tooDeep;
            m_path.resize(top.pathLength);
            return true;
        }
        UniqueFd fd(::openat(top.fd.Get(), name, kDirectoryFlags));
        if (!fd.IsOpen()) {
            // Gone, or no longer a directory: nothing to walk. Anything else is a folder left out.
            if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
                ++m_result.unreadable;
            }
            m_path.resize(top.pathLength);
            return true;
        }
        Frame child;
        child.fd = std::move(fd);
        child.pathLength = m_path.size();
        child.start = before;
        child.share = share;
        if (!Enter(child, &top)) {
            m_path.resize(top.pathLength);
            return true;
        }
        m_frames.push_back(std::move(child));
        ++m_open;
        KeepWithinBudget();
        return true;
    }

    // An area's root that is not a directory: a regular file is the area's one object.
    bool File(int directory, const std::string& name, const std::string& path) {
        struct stat info {};
        struct stat folder {};
        if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            ::fstat(directory, &folder) != 0 || IsExcluded(m_scope, path, name.c_str()) ||
            !Matches(m_area->area_mask, name.c_str())) {
            return true;
        }
        const std::size_t slash = path.rfind('/');
        const scanner::ScannedObject file{
            directory,
            name.c_str(),
            path,
            info.st_ino,
            folder.st_dev,
            scanner::ObjectKind::Regular,
            IsPseudoFileSystem(directory, path.substr(0, slash == 0 ? 1 : slash))};
        return m_visit(file, m_progress);
    }

    // Opens frames[index] again when it was closed, from its child's "..", or else from the area's root
    // down by name; false when it is no longer the directory that was entered.
    bool Reopen(std::size_t index) {
        Frame& frame = m_frames[index];
        if (frame.fd.IsOpen()) {
            return true;
        }
        if (Adopt(frame, UniqueFd(::openat(m_frames[index + 1].fd.Get(), "..", kDirectoryFlags)))) {
            return true;
        }
        return ReopenFromRoot(index);
    }

    // The directories were moved since they were entered: frames[0..index] are found again by their
    // paths from the area's root, each of which must still be the directory that was entered.
    bool ReopenFromRoot(std::size_t index) {
        for (std::size_t i = 0; i <= index; ++i) {
            Close(m_frames[i]);
        }
        AreaRoot root = ResolveArea(m_areaPath);
        if (root.error != 0 || !root.fileName.empty() || !Adopt(m_frames[0], std::move(root.directory))) {
            return false;
        }
        for (std::size_t i = 1; i <= index; ++i) {
            const Frame& parent = m_frames[i - 1];
            if (!Adopt(m_frames[i], UniqueFd(::openat(parent.fd.Get(), parent.entries.Name(parent.next - 1),
                                                      kDirectoryFlags)))) {
                return false;
            }
        }
        return true;
    }

    // Takes fd as the frame's descriptor when it is the directory that was entered; closes it otherwise.
    bool Adopt(Frame& frame, UniqueFd fd) {
        struct stat info {};
        if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0 || IdentityOf(info) != frame.identity) {
            return false;
        }
        frame.fd = std::move(fd);
        ++m_open;
        KeepWithinBudget();
        return true;
    }

    // Closes the shallowest open directories but the deepest ones while too many are open.
    void KeepWithinBudget() {
        for (Frame& frame : m_frames) {
            if (m_open <= kMaxOpenDirectories) {
                return;
            }
            if (&frame != &m_frames.back()) {
                Close(frame);
            }
        }
    }

    void Close(Frame& frame) {
        if (frame.fd.IsOpen()) {
            frame.fd.Reset();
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
    const std::size_t m_maxDepth;
    WalkResult& m_result;
    std::vector<Identity> m_skipped;
    const qel::settings::ScanArea* m_area = nullptr;
    std::string m_areaPath;
    std::vector<Frame> m_frames;
    std::size_t m_open = 0;
    double m_progress = 0;
    std::string m_path;  // of the directory on top, and while it is walked of its entry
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
