#include "qel_common/tools/product_files/product_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "qel_common/types/enum_names.h"
#include "qel_common/types/result_codes.h"

namespace qel::tools {
namespace {

using Descriptor = ozu::filesystem::UniqueFd;

// openat without following a link: a link fails with ELOOP, whichever of ELOOP and ENOTDIR the system
// gave for it.
int OpenNoFollow(int parent, const std::string& name, int flags, mode_t mode) noexcept {
    const int opened = ::openat(parent, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (opened < 0 && errno == ENOTDIR) {
        struct stat entry {};
        if (::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode))
            errno = ELOOP;
        else
            errno = ENOTDIR;
    }
    return opened;
}

// The directory a walk starts from and the rest of the path below it.
struct WalkStart {
    std::string root;
    std::string_view rest;
};

WalkStart StartOf(std::string_view tree, std::string_view path) {
    if (!tree.empty() && path.starts_with(tree) && path.size() > tree.size())
        return {std::string(tree), path.substr(tree.size())};
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", path};
    return {slash == 0 ? std::string("/") : std::string(path.substr(0, slash)), path.substr(slash + 1)};
}

// The layout's own links directly in the data tree: the live private data (-> install-current/...) and
// the install links (-> a version tree). These, and no other link, join parts of the data tree.
constexpr std::string_view kLayoutLinks[] = {"private", install::kInstallCurrentEntry,
                                             install::kInstallUpgradeEntry, install::kInstallPreviousEntry,
                                             install::kInstallFailedEntry};

bool IsLayoutLink(const std::string& name) noexcept {
    for (const std::string_view link : kLayoutLinks) {
        if (name == link)
            return true;
    }
    return false;
}

// The directory that the layout's link `name` directly in `tree` leads to, opened, when it is one
// inside `tree`; any other link, or one that leads anywhere else, stays refused: -1 with errno ELOOP.
int OpenLinkWithinTree(const std::string& tree, const std::string& name) {
    if (!IsLayoutLink(name)) {
        errno = ELOOP;
        return -1;
    }
    char* const resolved = ::realpath((tree + name).c_str(), nullptr);
    char* const root = ::realpath(tree.c_str(), nullptr);
    int opened = -1;
    if (resolved != nullptr && root != nullptr) {
        const std::string_view target(resolved);
        const std::string inside = std::string(root) + "/";
        if (target.size() > inside.size() && target.starts_with(inside))
            opened = ::open(resolved, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    std::free(resolved);
    std::free(root);
    if (opened < 0)
        errno = ELOOP;
    return opened;
}

// Walks the directories of `rest` below the open `directory` (which it takes over) and applies
// `open(directory, name)` to its last name; `tree`, when the walk starts at the data tree's root, lets
// the layout's links directly in it be followed (OpenLinkWithinTree), also as the last name when a
// directory is opened. -1 with errno on failure.
template <class Open>
int WalkBelow(int directory, std::string_view rest, Open&& open, const std::string& tree = {},
              bool openingDirectory = false) noexcept {
    Descriptor current(directory);
    if (current.Get() < 0)
        return -1;
    try {
        bool atTreeRoot = !tree.empty();
        for (;;) {
            while (rest.starts_with('/'))
                rest.remove_prefix(1);
            const auto slash = rest.find('/');
            const std::string name(rest.substr(0, slash));
            if (name == "..") {
                errno = EACCES;
                return -1;
            }
            const bool last =
                slash == std::string_view::npos || rest.find_first_not_of('/', slash) == rest.npos;
            if (last) {
                const int opened = open(current.Get(), name.empty() ? std::string(".") : name);
                // The layout's link is followed as the directory it names, wherever it ends the path.
                if (opened < 0 && errno == ELOOP && atTreeRoot && openingDirectory)
                    return OpenLinkWithinTree(tree, name);
                return opened;
            }
            rest.remove_prefix(slash);
            if (name == ".")
                continue;
            int child = OpenNoFollow(current.Get(), name, O_RDONLY | O_DIRECTORY, 0);
            if (child < 0 && errno == ELOOP && atTreeRoot)
                child = OpenLinkWithinTree(tree, name);
            if (child < 0)
                return -1;
            atTreeRoot = false;
            current.Reset(child);
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
}

result_t ResultOfOpenFailure() noexcept {
    return errno == ELOOP ? qel::eLinkRefused : ozu::ResultFromErrno(errno);
}

std::string FailureText(result_t result) {
    switch (result) {
        case qel::eLinkRefused:
            return "it is a link";
        case ozu::eInvalidType:
            return "it is not a regular file";
        default:
            break;
    }
    const std::string_view text = ozu::ResultCodeToText(result);
    if (text != "Unknown result code")
        return std::string(text);
    char code[32];
    std::snprintf(code, sizeof code, "error 0x%08x", static_cast<unsigned>(result));
    return code;
}

const char* RecoveryText(Recovery recovery) noexcept {
    switch (recovery) {
        case Recovery::Recreated:
            return "a new one was created";
        case Recovery::LastGoodCopy:
            return "its last good copy took its place";
        case Recovery::Defaults:
            break;
    }
    return "the defaults are in use";
}

// UTC "YYYYMMDD-HHMMSS" of now.
std::string DateStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "00000000-000000";
    if (::gmtime_r(&now, &parts) != nullptr)
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

// Leaves the event as a file of the offline-events directory: written whole with no permission and
// only then made readable by its owner, so that the storer never takes a file half written.
void LeaveOfflineEvent(ozu::ITracer* tracer, const std::string& directoryPath, const DamagedFile& file) {
    static std::atomic<unsigned> sequence{0};
    boost::property_tree::ptree event;
    event.put("EventType", types::ToString(types::EventName::IntegrityCheckFailed));
    event.put("DangerLevel", types::ToString(types::DangerLevel::Error));
    event.put("Date", std::to_string(std::time(nullptr)));
    event.put(boost::property_tree::ptree::path_type("FileName", '\0'), file.path);
    std::string reason = file.reason;
    if (!file.movedTo.empty())
        reason += "; moved to " + file.movedTo;
    reason += std::string("; ") + RecoveryText(file.recovery);
    event.put("Reason", reason);
    std::ostringstream text;
    boost::property_tree::write_json(text, event, false);

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char name[96];
    std::snprintf(name, sizeof name, "%020lld.%09ld-vorn-%d-%u.json", static_cast<long long>(now.tv_sec),
                  now.tv_nsec, static_cast<int>(::getpid()), sequence.fetch_add(1));
    const Descriptor directory(OpenProductDirectory(directoryPath));
    const Descriptor out(
        directory.Get() < 0
            ? -1
            : ::openat(directory.Get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0));
    result_t result = out.Get() < 0 ? ozu::ResultFromErrno(errno) : WriteAll(out.Get(), text.str());
    if (OZU_SUCCEEDED(result) && (::fsync(out.Get()) != 0 || ::fchmod(out.Get(), 0400) != 0))
        result = ozu::ResultFromErrno(errno);
    if (OZU_FAILED(result)) {
        if (out.Get() >= 0)
            ::unlinkat(directory.Get(), name, 0);
        OZU_TRACE(tracer, ozu::eTraceError,
                  "Cannot leave the event of the damaged file " << file.path << " in " << directoryPath
                                                                << ": " << FailureText(result));
    }
}

}  // namespace

int OpenBelow(std::string_view tree, PathText path, int flags, mode_t mode) noexcept {
    try {
        const WalkStart start = StartOf(tree, std::string_view(path.data, path.size));
        const bool inTree = !tree.empty() && start.root == tree;
        return WalkBelow(
            OpenDirectory(start.root), start.rest,
            [&](int directory, const std::string& name) {
                return OpenNoFollow(directory, name, flags, mode);
            },
            inTree ? start.root : std::string(), (flags & O_DIRECTORY) != 0);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
}

int OpenProductFile(PathText path, int flags, mode_t mode) noexcept {
    return OpenBelow(kProductDataTree.c_str(), path, flags, mode);
}

int OpenProductDirectory(PathText path) noexcept {
    return OpenProductFile(path, O_RDONLY | O_DIRECTORY);
}

result_t ReadProductFile(PathText path, std::string& content) {
    // Non-blocking, so that a pipe in the file's place never holds the reader.
    const Descriptor file(OpenProductFile(path, O_RDONLY | O_NONBLOCK));
    if (file.Get() < 0)
        return ResultOfOpenFailure();
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        return ozu::ResultFromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return ozu::eInvalidType;
    std::string read;
    read.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return ozu::ResultFromErrno(errno);
        if (got == 0)
            break;
        read.append(buffer, static_cast<std::size_t>(got));
    }
    content = std::move(read);
    return ozu::sOk;
}

result_t WriteProductFile(PathText path, std::string_view content, ReplacedFileMode mode) {
    const std::string_view text(path.data, path.size);
    const ozu::types::string8_t name = GetBaseName(text);
    if (name.empty())
        return ozu::ResultFromErrno(EISDIR);
    ozu::types::string8_t parent = GetParentPath(text);
    if (parent.empty())
        parent = ".";
    const Descriptor directory(OpenProductDirectory(parent));
    if (directory.Get() < 0)
        return ResultOfOpenFailure();
    return WriteFileAtomicallyAt(directory.Get(), name.c_str(), content, mode);
}

result_t MoveAside(PathText path, std::string& movedTo) {
    const std::string_view text(path.data, path.size);
    const ozu::types::string8_t name = GetBaseName(text);
    ozu::types::string8_t parent = GetParentPath(text);
    if (name.empty())
        return ozu::eInvalidArgument;
    if (parent.empty())
        parent = ".";
    const Descriptor directory(OpenProductDirectory(parent));
    if (directory.Get() < 0)
        return ResultOfOpenFailure();
    const std::string stem = std::string(name.data(), name.size()) + ".damaged-" + DateStamp();
    for (unsigned attempt = 1; attempt < 1000; ++attempt) {
        const std::string aside = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        if (::renameat2(directory.Get(), name.c_str(), directory.Get(), aside.c_str(), RENAME_NOREPLACE) ==
            0) {
            movedTo = std::string(parent.data(), parent.size()) + "/" + aside;
            ::fsync(directory.Get());
            return ozu::sOk;
        }
        if (errno != EEXIST)
            return ozu::ResultFromErrno(errno);
    }
    return ozu::eAlreadyExists;
}

std::string DescribeDamagedFile(const DamagedFile& file) {
    std::string line = file.path + " is damaged (" + file.reason + ")";
    line += file.movedTo.empty() ? " and could not be moved aside" : " and was moved to " + file.movedTo;
    return line + "; " + RecoveryText(file.recovery);
}

void ReportDamagedFile(ozu::ITracer* tracer, const DamagedFile& file,
                       const std::string& offlineEvents) noexcept {
    try {
        const std::string line = DescribeDamagedFile(file);
        OZU_TRACE(tracer, ozu::eTraceError, line);
        ::syslog(LOG_ERR, "%s", line.c_str());
        std::fprintf(stderr, "vorn: %s\n", line.c_str());
        LeaveOfflineEvent(tracer, offlineEvents, file);
    } catch (...) {
        // Out of memory: the damaged file has been dealt with all the same.
    }
}

std::string LastGoodCopyPath(std::string_view path) {
    return std::string(path) + ".last-good";
}

result_t LoadSettingsFile(ozu::ITracer* tracer, const std::string& path, const SettingsParser& parse,
                          const std::string& offlineEvents) {
    std::string content;
    const result_t read = ReadProductFile(path, content);
    if (read == ozu::eFileNotFound)
        return ozu::sFalse;
    DamagedFile damaged{path, {}, {}, Recovery::Defaults};
    const std::string copyPath = LastGoodCopyPath(path);
    if (OZU_SUCCEEDED(read) && parse(content, damaged.reason)) {
        std::string copy;
        if (ReadProductFile(copyPath, copy) != ozu::sOk || copy != content) {
            if (const result_t kept = WriteProductFile(copyPath, content); OZU_FAILED(kept))
                OZU_TRACE(tracer, ozu::eTraceError,
                          "Cannot keep the last good copy " << copyPath << ": " << FailureText(kept));
        }
        return ozu::sOk;
    }
    if (OZU_FAILED(read))
        damaged.reason = FailureText(read);
    if (const result_t moved = MoveAside(path, damaged.movedTo); OZU_FAILED(moved))
        OZU_TRACE(tracer, ozu::eTraceError, "Cannot move " << path << " aside: " << FailureText(moved));

    std::string copy;
    std::string ignored;
    result_t result = ozu::sFalse;
    if (ReadProductFile(copyPath, copy) == ozu::sOk && parse(copy, ignored)) {
        damaged.recovery = Recovery::LastGoodCopy;
        result = ozu::sOk;
        // Back in its place, so that the next reader finds a good file.
        if (!damaged.movedTo.empty()) {
            if (const result_t restored = WriteProductFile(path, copy); OZU_FAILED(restored))
                OZU_TRACE(tracer, ozu::eTraceError,
                          "Cannot put the last good copy back to " << path << ": " << FailureText(restored));
        }
    }
    ReportDamagedFile(tracer, damaged, offlineEvents);
    return result;
}

result_t WriteSettingsFile(ozu::ITracer* tracer, const std::string& path, std::string_view content,
                           ReplacedFileMode mode) {
    if (const result_t written = WriteProductFile(path, content, mode); OZU_FAILED(written))
        return written;
    const std::string copyPath = LastGoodCopyPath(path);
    if (const result_t kept = WriteProductFile(copyPath, content, mode); OZU_FAILED(kept))
        OZU_TRACE(tracer, ozu::eTraceError,
                  "Cannot keep the last good copy " << copyPath << ": " << FailureText(kept));
    return ozu::sOk;
}

}  // namespace qel::tools
