/*
 * Runs metadata, open and delete operations on a path by one of two routes. When IsPlain accepts
 * the directory and the length, the ordinary system call gets the whole path; otherwise Walked
 * opens the leading directories and hands the operation a directory descriptor with the name that
 * remains. The process functions start from an entry under /proc and resolve a UTF-16 path from
 * there. Their descriptors reach the caller's slots through Store, so a slot must hold an owned
 * descriptor or a negative value before the call.
 */
#include "qel_common/tools/long_path/long_path.h"

#include "ozu/text/convert.h"
#include "qel_common/types/result_codes.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <string>

namespace qel::tools {
namespace {

using ozu::filesystem::IsPlain;
using ozu::filesystem::PathWalk;
using ozu::filesystem::UniqueFd;

constexpr std::size_t kLinkBuffer = 4096;

// Opens the walked file itself for a read of its metadata. Non-blocking, so that a FIFO does not
// wait for a writer; no controlling terminal is taken from a device.
constexpr int kMetadataOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

template <class Operation>
auto Walked(int directory, PathText path, Operation&& operation)
    -> decltype(operation(directory, path.data)) {
    // The walk must outlive the operation, because the directory and the name passed on come from
    // it. If the walk fails, the operation does not run.
    PathWalk walk(directory);
    if (walk.Open(path.data, path.size) != 0)
        return -1;
    return operation(walk.Directory(), walk.Name());
}

template <class Read>
int ReadThroughDescriptor(int directory, const char* name, Read&& read) {
    // The fstatfs and fgetxattr calls made through here work on a descriptor, not on a directory
    // and a name, so the file is opened first and closed again after the read.
    const UniqueFd file(::openat(directory, name, kMetadataOpenFlags));
    if (!file.IsOpen())
        return -1;
    return static_cast<int>(read(file.Get()));
}

// Stores `descriptor` in `slot`, closing what the slot held before: 0, or 0x8000004B when
// `descriptor` is none.
result_t Store(int& slot, int descriptor) noexcept {
    // The guard takes over the old descriptor so that Reset can close it, and Release then gives
    // the new one to the slot without closing it. A negative descriptor replaces the old one too,
    // so after a failed open the slot no longer holds its former descriptor.
    UniqueFd held(slot);
    held.Reset(descriptor);
    slot = held.Release();
    return descriptor < 0 ? ozu::eFail : ozu::sOk;
}

// For pid 42 and "cwd" this opens /proc/42/cwd. The link is followed, so the descriptor refers to
// the directory of that process and not to the link.
UniqueFd OpenProcessEntry(pid_t pid, const char* entry) noexcept {
    char path[kLinkBuffer];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), entry);
    return UniqueFd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

int StatFsLongPath(int directory, PathText path, struct statfs& out) noexcept {
    return Walked(directory, path, [&](int at, const char* name) {
        return ReadThroughDescriptor(at, name, [&](int file) { return ::fstatfs(file, &out); });
    });
}

int UnlinkLongPath(int directory, PathText path, int flags) noexcept {
    return Walked(directory, path, [&](int at, const char* name) { return ::unlinkat(at, name, flags); });
}

int AccessLongPath(int directory, PathText path, int mode, int flags) noexcept {
    return Walked(directory, path,
                  [&](int at, const char* name) { return ::faccessat(at, name, mode, flags); });
}

int FstatAtLongPath(int directory, PathText path, struct stat& out, int flags) noexcept {
    return Walked(directory, path,
                  [&](int at, const char* name) { return ::fstatat(at, name, &out, flags); });
}

int GetXattrLongPath(int directory, PathText path, const char* name, void* buffer,
                     std::size_t size) noexcept {
    return Walked(directory, path, [&](int at, const char* rest) {
        return ReadThroughDescriptor(at, rest,
                                     [&](int file) { return ::fgetxattr(file, name, buffer, size); });
    });
}

// The descriptor returned does not depend on the directories opened by the walk; the caller owns
// it and must close it.
int OpenAtLongPath(int directory, PathText path, int flags, mode_t mode) noexcept {
    return Walked(directory, path, [&](int at, const char* name) { return ::openat(at, name, flags, mode); });
}

result_t IsPseudoFileSystemAt(int directory, PathText path) {
    constexpr decltype(statfs::f_type) kProc = 0x9FA0, kSysfs = 0x62656572, kUsbDevice = 0x9FA2;
    struct statfs info = {};
    const int result =
        IsPlain(directory, path.size) ? ::statfs(path.data, &info) : StatFsLongPath(directory, path, info);
    if (result != 0)
        return ozu::ResultFromErrno(errno);
    const auto type = info.f_type;
    // Yes is 0 and no is 1, so a caller must compare with sOk and not use the result as a truth
    // value.
    return type == kProc || type == kSysfs || type == kUsbDevice ? ozu::sOk : ozu::sFalse;
}

result_t IsPseudoFileSystem(PathText path) {
    return IsPseudoFileSystemAt(AT_FDCWD, path);
}

result_t IsPseudoFileSystem(const ozu::types::string16_t& path) {
    // Kept in a local because PathText only points into the text and does not own it.
    const ozu::types::string8_t utf8 = ozu::text::Utf16ToUtf8(path);
    return IsPseudoFileSystemAt(AT_FDCWD, utf8);
}

int CanWriteParentDirectoryAt(int directory, PathText path) noexcept {
    try {
        const std::string_view text(path.data, path.size);
        const auto last = text.rfind('/');
        // "/a/b" gives "/a", "/a" gives "/" and "a" gives an empty text. The copy is needed
        // because the system calls expect a zero right after the shortened path.
        const std::string parent(last == std::string_view::npos ? std::string_view()
                                 : last == 0                    ? std::string_view("/")
                                                                : text.substr(0, last));
        // Judged by the parent's length: a path too long for the plain call can have a parent that
        // still fits.
        if (IsPlain(directory, parent.size()))
            return ::access(parent.c_str(), W_OK | X_OK);
        return AccessLongPath(directory, parent, W_OK | X_OK, AT_EACCESS);
    } catch (...) {
        // Building the parent text can run out of memory; the function is noexcept, so this
        // becomes an ordinary failure with errno set.
        errno = EINVAL;
        return -1;
    }
}

int CanWriteParentDirectory(PathText path) noexcept {
    return CanWriteParentDirectoryAt(AT_FDCWD, path);
}

int LStatAt(int directory, PathText path, struct stat& out) noexcept {
    if (IsPlain(directory, path.size))
        return ::lstat(path.data, &out);
    // The flag keeps the meaning of lstat on the walked route: a final symbolic link is described
    // itself.
    return FstatAtLongPath(directory, path, out, AT_SYMLINK_NOFOLLOW);
}

int LStat(PathText path, struct stat& out) noexcept {
    return LStatAt(AT_FDCWD, path, out);
}

int StatAt(int directory, PathText path, struct stat& out) noexcept {
    if (IsPlain(directory, path.size))
        return ::stat(path.data, &out);
    return FstatAtLongPath(directory, path, out, 0);
}

int Stat(PathText path, struct stat& out) noexcept {
    return StatAt(AT_FDCWD, path, out);
}

int GetXattrAt(int directory, PathText path, const char* name, void* buffer, std::size_t size) noexcept {
    if (IsPlain(directory, path.size))
        return static_cast<int>(::lgetxattr(path.data, name, buffer, size));
    return GetXattrLongPath(directory, path, name, buffer, size);
}

int GetXattr(PathText path, const char* name, void* buffer, std::size_t size) noexcept {
    return GetXattrAt(AT_FDCWD, path, name, buffer, size);
}

int OpenAt(int directory, PathText path, int flags, mode_t mode) noexcept {
    if (IsPlain(directory, path.size))
        return ::open(path.data, flags, mode);
    return OpenAtLongPath(directory, path, flags, mode);
}

int OpenFile(PathText path, int flags, mode_t mode) noexcept {
    return OpenAt(AT_FDCWD, path, flags, mode);
}

int OpenDirectoryAt(int directory, PathText path) noexcept {
    constexpr int kFlags = O_DIRECTORY | O_CLOEXEC;
    if (IsPlain(directory, path.size))
        return ::openat(AT_FDCWD, path.data, kFlags);
    // The mode of 0 has no effect, since the flags do not create a file.
    return OpenAtLongPath(directory, path, kFlags, 0);
}

int OpenDirectory(PathText path) noexcept {
    return OpenDirectoryAt(AT_FDCWD, path);
}

result_t UnlinkAt(int directory, PathText path) noexcept {
    // With flags of 0 unlinkat refuses to remove a directory, and a final symbolic link is removed
    // itself, not its target.
    const int result = IsPlain(directory, path.size) ? ::unlinkat(AT_FDCWD, path.data, 0)
                                                     : UnlinkLongPath(directory, path, 0);
    return result == 0 ? ozu::sOk : ozu::ResultFromErrno(errno);
}

result_t RemoveFile(PathText path) noexcept {
    return UnlinkAt(AT_FDCWD, path);
}

result_t ReadLink(const char* path, ozu::types::string8_t& out) {
    char target[kLinkBuffer];
    const ssize_t length = ::readlink(path, target, sizeof target);
    if (length < 0)
        return ozu::ResultFromErrno(errno);
    // readlink writes no closing zero, so the text must be taken by its length.
    out.assign(target, static_cast<std::size_t>(length));
    return ozu::sOk;
}

result_t GetDescriptorPath(int descriptor, ozu::types::string8_t& out) {
    try {
        char link[kLinkBuffer];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        char target[kLinkBuffer];
        const ssize_t length = ::readlink(link, target, sizeof target);
        // ENAMETOOLONG gets its own result so that a caller can tell a path too long to report
        // from a descriptor that cannot be resolved.
        if (length < 0)
            return errno == ENAMETOOLONG ? qel::eDescriptorPathTooLong : ozu::eFail;
        out.assign(target, static_cast<std::size_t>(length));
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

result_t OpenProcessRoot(pid_t pid, int& slot) {
    // Release passes ownership on to Store; otherwise the temporary would close the descriptor
    // that the slot now holds.
    return Store(slot, OpenProcessEntry(pid, "root").Release());
}

result_t OpenProcessCwd(pid_t pid, int& slot) {
    return Store(slot, OpenProcessEntry(pid, "cwd").Release());
}

// For pid 42 and "//etc/app/x.conf" the start is /proc/42/root and the directory opened below it
// is "etc/app". The slashes must go because openat ignores its directory for an absolute path and
// would use the caller's own root.
result_t OpenProcessDirectory(pid_t pid, const ozu::types::string16_t& path, int& directorySlot) {
    std::u16string_view rest(path.data(), path.size());
    const bool absolute = !rest.empty() && rest.front() == u'/';
    // Every leading "/" goes: what is left must stay relative to the process's root.
    while (!rest.empty() && rest.front() == u'/')
        rest.remove_prefix(1);
    UniqueFd start = OpenProcessEntry(pid, absolute ? "root" : "cwd");
    // Returning here leaves the slot untouched, unlike a failed open further down, which goes
    // through Store.
    if (!start.IsOpen())
        return ozu::eFail;

    const auto last = rest.rfind(u'/');
    const auto directoryPart =
        last == std::u16string_view::npos ? std::u16string_view() : rest.substr(0, last);
    const std::string native = ozu::text::Utf16ToMultibyte(directoryPart.data(), directoryPart.size());
    // With no directory part, as in "/x" or "x", the start directory itself is the answer and
    // moves into the slot. Otherwise start closes on return and only the directory opened from it
    // is kept.
    return Store(directorySlot, native.empty() ? start.Release() : OpenDirectoryAt(start.Get(), native));
}

result_t OpenProcessFile(pid_t pid, const ozu::types::string16_t& path, int& directorySlot, int& fileSlot) {
    // This must come first, since the file is opened relative to directorySlot. On failure
    // fileSlot is not touched.
    if (OZU_FAILED(OpenProcessDirectory(pid, path, directorySlot)))
        return ozu::eFail;
    const std::u16string_view text(path.data(), path.size());
    const auto last = text.rfind(u'/');
    const auto name = last == std::u16string_view::npos ? text : text.substr(last + 1);
    const std::string native = ozu::text::Utf16ToMultibyte(name.data(), name.size());
    // Only the last name is opened here. If that fails, directorySlot still holds the open
    // directory, which the caller must close.
    return Store(fileSlot, OpenAt(directorySlot, native, O_RDONLY | O_CLOEXEC, 0));
}

}  // namespace qel::tools
