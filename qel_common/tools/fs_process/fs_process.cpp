/*
 * Wraps system calls on files and processes in result codes, sorts files by their mode or format
 * code, and takes paths apart as plain text. The longest route is the atomic write: it opens the
 * parent directory, writes and flushes a temporary file there, renames it over the target and
 * flushes the directory, so a reader finds the old content or the new, not a mixture. Failed
 * system calls become results through one helper that reads errno. Nothing is kept between calls.
 */
#include "qel_common/tools/fs_process/fs_process.h"

#include "ozu/fs/unique_fd.h"
#include "qel_common/types/enum_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

namespace qel::tools {
namespace {

using ozu::filesystem::UniqueFd;

constexpr std::string_view kTooLongPathMarker = "<PATH IS TOO LONG>";
// Must spell the same text as the narrow marker, or a path converted to UTF-16 would no longer be
// recognised.
constexpr std::u16string_view kTooLongPathMarker16 = u"<PATH IS TOO LONG>";

// Call it straight after the failed call, before anything else can change errno. In a return
// statement it runs before local descriptors are closed, so closing them cannot alter the result.
result_t LastError() {
    return ozu::ResultFromErrno(errno);
}

// Writes the temporary file in `directory` and flushes it; 0 or the errno result.
result_t WriteTemporary(int directory, const char* name, std::string_view bytes, mode_t created,
                        std::optional<mode_t> exact) {
    // O_EXCL refuses a name that already exists, even as a symbolic link, so the bytes go only
    // into a file made by this call.
    UniqueFd file(::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, created));
    if (file.Get() < 0)
        return LastError();
    // The umask limits the mode given to openat but not fchmod. With a umask of 022, a created
    // mode of 0666 gives 0644, while an exact mode of 0666 stays 0666.
    if (exact && ::fchmod(file.Get(), *exact) != 0)
        return LastError();
    const result_t written = WriteAll(file.Get(), bytes);
    if (OZU_FAILED(written))
        return written;
    // The flush has to come before the caller's rename, or a crash could leave the final name on a
    // file without its content. The close is checked too, as some file systems report a write
    // error only there.
    if (::fsync(file.Get()) != 0 || file.Close() != 0)
        return LastError();
    return ozu::sOk;
}

}  // namespace

result_t WriteAll(int descriptor, const ByteVector& bytes) {
    return WriteAll(descriptor, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

result_t WriteAll(int descriptor, std::string_view bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than it is offered: if it takes 4096 of 10000, the next round
        // offers 5904 from offset 4096.
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return LastError();
        }
        done += static_cast<std::size_t>(written);
    }
    return ozu::sOk;
}

result_t ReadFileContent(PathText path, ByteVector& bytes, uint64_t size) {
    UniqueFd file(OpenFile(path, O_RDONLY | O_CLOEXEC, 0));
    if (file.Get() < 0)
        return LastError();
    if (size == kWholeFile) {
        struct stat info = {};
        if (::fstat(file.Get(), &info) != 0)
            return LastError();
        // The size is read once, so bytes appended to the file afterwards are not part of the
        // result.
        size = static_cast<uint64_t>(info.st_size);
    }
    bytes.resize(size);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t read = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
        if (read < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return LastError();
        }
        // The file ended before size bytes, which is no error: asking for 100 bytes of a 40-byte
        // file succeeds with 40.
        if (read == 0) {
            bytes.resize(done);
            break;
        }
        done += static_cast<std::size_t>(read);
    }
    return ozu::sOk;
}

result_t WriteFileAtomically(PathText path, const ByteVector& bytes, ReplacedFileMode mode) {
    const std::string_view text(path.data, path.size);
    const ozu::types::string8_t name = GetBaseName(text);
    // An empty path, or one that ends in a slash, names no file to replace.
    if (name.empty())
        return ozu::ResultFromErrno(EISDIR);
    // A bare name such as "a.conf" has no parent part and is written in the current directory.
    ozu::types::string8_t parent = GetParentPath(text);
    if (parent.empty())
        parent = ".";
    // Everything happens relative to the one directory opened here, so that the temporary file,
    // the rename and the flush of the directory all concern the same directory.
    UniqueFd directory(OpenDirectory(parent));
    if (directory.Get() < 0)
        return LastError();
    return WriteFileAtomicallyAt(directory.Get(), name.c_str(),
                                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 mode);
}

result_t WriteFileAtomicallyAt(int directory, const char* name, std::string_view bytes,
                               ReplacedFileMode mode) {
    std::optional<mode_t> exact;
    struct stat replaced = {};
    // The link itself is examined, not its target. A symbolic link is no regular file, so no mode
    // is kept for it, and the rename below replaces the link.
    if (mode.keepExisting && ::fstatat(directory, name, &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode)) {
        // Keeps the permission, set-id and sticky bits and drops the file type: 0100640 becomes
        // 0640.
        exact = replaced.st_mode & 07777;
    }

    // The temporary file lies beside the target because a rename cannot cross file systems.
    const std::string temporary = std::string(name) + ".tmp";
    // A temporary file left by an interrupted run; O_EXCL below refuses whatever is still there.
    ::unlinkat(directory, temporary.c_str(), 0);
    const result_t written = WriteTemporary(directory, temporary.c_str(), bytes, mode.created, exact);
    if (OZU_FAILED(written) || ::renameat(directory, temporary.c_str(), directory, name) != 0) {
        // Taken before the unlink below, which may change errno.
        const result_t failure = OZU_FAILED(written) ? written : LastError();
        ::unlinkat(directory, temporary.c_str(), 0);
        return failure;
    }
    // Makes the rename itself last through a crash. If this flush fails, the new content is
    // already in place although the call reports an error.
    if (::fsync(directory) != 0)
        return LastError();
    return ozu::sOk;
}

qel::types::FileObjectType::Type FileTypeFromMode(uint32_t mode) noexcept {
    using qel::types::FileObjectType;
    // The type is a number in these bits and not a set of flags, so it is compared whole: S_IFBLK
    // (0060000) contains the bit of S_IFDIR (0040000).
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return FileObjectType::Directory;
        case S_IFCHR:
            return FileObjectType::CharacterDevice;
        case S_IFBLK:
            return FileObjectType::BlockDevice;
        case S_IFIFO:
            return FileObjectType::NamedPipe;
        case S_IFLNK:
            return FileObjectType::SymbolicLink;
        case S_IFSOCK:
            return FileObjectType::Socket;
        default:
            return FileObjectType::File;
    }
}

ObjectKindRestriction GetObjectKindRestriction(ozu::ITracer* tracer, PathText path) {
    using qel::types::FileObjectType;
    // Tested first, so it outweighs type and size: an empty file that passes this test is reported
    // as PseudoFileSystem, not as EmptyFile.
    if (StatFs(path) == 0) {
        OZU_TRACE(tracer, ozu::eTraceDebug, "Path is magical: " << std::string_view(path.data, path.size));
        return ObjectKindRestriction::PseudoFileSystem;
    }
    struct stat info {};
    // A path that cannot be examined gives the same answer as an ordinary file, so None does not
    // prove that the path exists.
    if (Stat(path, info) != 0) {
        return ObjectKindRestriction::None;
    }
    const FileObjectType::Type type = FileTypeFromMode(info.st_mode);
    OZU_TRACE(tracer, ozu::eTraceDebug,
              std::string_view(path.data, path.size)
                  << " is " << types::ToString(type) << ", size=" << static_cast<long>(info.st_size));
    switch (type) {
        case FileObjectType::BlockDevice:
            return ObjectKindRestriction::BlockDevice;
        case FileObjectType::CharacterDevice:
        case FileObjectType::NamedPipe:
        case FileObjectType::Socket:
            return ObjectKindRestriction::OtherSpecialFile;
        case FileObjectType::File:
            return info.st_size == 0 ? ObjectKindRestriction::EmptyFile : ObjectKindRestriction::None;
        default:
            return ObjectKindRestriction::None;
    }
}

qel::types::AppControlFileType::Type GetAppControlFileType(uint32_t formatCode) noexcept {
    using qel::types::AppControlFileType;
    switch (formatCode) {
        case 0xD716CC51:
        case 0xEA0395B2:
        case 0xB731E6B2:
            return AppControlFileType::Executable;
        case 0x8940E804:
        case 0x00529C9A:
        case 0x58B0B24C:
            return AppControlFileType::Script;
        default:
            return AppControlFileType::Unknown;
    }
}

result_t GetFileStatus(int descriptor, FileStatusInfo& info) noexcept {
    // info is filled only after fstat succeeds, so a failure leaves it as it was. The file system
    // type is not set here.
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return LastError();
    info.device = status.st_dev;
    info.inode = status.st_ino;
    info.linkCount = status.st_nlink;
    info.mode = status.st_mode;
    info.modificationTime = {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    info.statusChangeTime = {status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    info.size = static_cast<uint64_t>(status.st_size);
    info.ownerUid = status.st_uid;
    return ozu::sOk;
}

result_t GetFileStatusWithFsType(int descriptor, FileStatusInfo& info) noexcept {
    const result_t result = GetFileStatus(descriptor, info);
    if (OZU_FAILED(result))
        return result;
    struct statfs fileSystem = {};
    // If this call fails, info already holds the new status, but its file system type is
    // unchanged.
    if (::fstatfs(descriptor, &fileSystem) != 0)
        return LastError();
    info.fileSystemType = fileSystem.f_type;
    return ozu::sOk;
}

// "/a/b" gives "/a", "/a" gives "/", and both "/" and "a" give an empty text.
ozu::types::string8_t GetParentPath(std::string_view path) {
    const auto last = path.rfind('/');
    if (path == "/" || last == std::string_view::npos)
        return {};
    if (last == 0)
        return ozu::types::string8_t("/");
    return ozu::types::string8_t(path.data(), last);
}

// The part after the last slash, or the whole path without one. "/a/" gives an empty name, which
// WriteFileAtomically refuses.
ozu::types::string8_t GetBaseName(std::string_view path) {
    const auto last = path.rfind('/');
    const auto name = last == std::string_view::npos ? path : path.substr(last + 1);
    return ozu::types::string8_t(name.data(), name.size());
}

bool IsStrictlyInside(const ozu::types::string8_t& directory, std::string_view path) {
    const std::string_view given(directory.data(), directory.size());
    // The closing slash keeps "/home/ab" from counting as inside "/home/a". Only text is compared,
    // so ".." and symbolic links are not resolved.
    std::string prefix(given);
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return path.starts_with(prefix) && path != given;
}

ozu::types::string8_t TooLongPathText(uint64_t device, uint64_t inode) {
    // Device 5 and inode 12 give "<PATH IS TOO LONG> (device: 5, inode: 12)". The marker has to
    // stay in front, since IsTooLongPathText looks only at the beginning.
    const std::string text = std::string(kTooLongPathMarker) + " (device: " + std::to_string(device) +
                             ", inode: " + std::to_string(inode) + ")";
    return ozu::types::string8_t(text.data(), text.size());
}

bool IsTooLongPathText(std::string_view text) noexcept {
    return text.starts_with(kTooLongPathMarker);
}

bool IsTooLongPathText(std::u16string_view text) noexcept {
    return text.starts_with(kTooLongPathMarker16);
}

// With SIGCHLD alone and no new stack, clone works like fork: 0 in the child, the child's id in
// the parent, -1 on failure. The C library is bypassed, so no pthread_atfork handlers run, and a
// lock held by another thread stays locked in the child. A child of a threaded process should
// therefore keep to async-signal-safe calls until it executes a program or exits.
pid_t RawFork() noexcept {
    return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace qel::tools
