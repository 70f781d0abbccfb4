#pragma once
// File operations on paths of any length. Each takes a directory descriptor and a path: a path
// the kernel accepts relative to AT_FDCWD costs exactly the plain system call; any other is
// walked window by window (ozu/fs/path_walk.h) and the operation applied to the rest.
//
// Free functions with no shared state: any thread may call them at any time. A path is a text
// whose byte after its length is a zero.

#include "ozu/fs/path_walk.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <concepts>
#include <cstddef>
#include <cstring>

namespace qel::tools {

// The descriptor close that every product tool uses is the framework's.
using ozu::filesystem::CloseRetrying;

// A zero-terminated path text seen as pointer and length, taken from a C text, a standard string
// or a framework string alike.
struct PathText {
    const char* data;
    std::size_t size;

    PathText(const char* text, std::size_t length) noexcept : data(text), size(length) {}
    PathText(const char* text) noexcept : data(text), size(std::strlen(text)) {}
    template <class Text>
    requires requires(const Text& text) {
        { text.c_str() } -> std::convertible_to<const char*>;
        { text.size() } -> std::convertible_to<std::size_t>;
    }
    PathText(const Text& text) noexcept : data(text.c_str()), size(text.size()) {}
};

// Plain call or walk; -1 with errno on failure unless a result code is named.

// 0 when the path lies on proc, sysfs or usbdevfs, 1 on any other file system, the errno result
// when statfs fails. Callers skip the objects for which it answers 0.
result_t IsPseudoFileSystemAt(int directory, PathText path);
result_t IsPseudoFileSystem(PathText path);
result_t IsPseudoFileSystem(const ozu::types::string16_t& path);
inline result_t StatFs(PathText path) {
    return IsPseudoFileSystem(path);
}

// access() of the parent directory for writing and searching: 0 or -1 with errno. A name
// without "/" has the empty parent and fails with ENOENT.
int CanWriteParentDirectoryAt(int directory, PathText path) noexcept;
int CanWriteParentDirectory(PathText path) noexcept;

int LStatAt(int directory, PathText path, struct stat& out) noexcept;
int LStat(PathText path, struct stat& out) noexcept;
int StatAt(int directory, PathText path, struct stat& out) noexcept;
int Stat(PathText path, struct stat& out) noexcept;

// lgetxattr: the attribute's length or -1 with errno.
int GetXattrAt(int directory, PathText path, const char* name, void* buffer, std::size_t size) noexcept;
int GetXattr(PathText path, const char* name, void* buffer, std::size_t size) noexcept;

int OpenAt(int directory, PathText path, int flags, mode_t mode) noexcept;
int OpenFile(PathText path, int flags, mode_t mode) noexcept;
// Opens a directory with O_DIRECTORY and O_CLOEXEC.
int OpenDirectoryAt(int directory, PathText path) noexcept;
int OpenDirectory(PathText path) noexcept;

// Removes a file: 0 or the errno result.
result_t UnlinkAt(int directory, PathText path) noexcept;
result_t RemoveFile(PathText path) noexcept;

// The walked forms: the leading directories are always opened window by window relative to
// `directory`. The statfs and attribute reads open the file itself (read-only, non-blocking), so
// a final symbolic link is followed and read permission is needed.
int StatFsLongPath(int directory, PathText path, struct statfs& out) noexcept;
int UnlinkLongPath(int directory, PathText path, int flags) noexcept;
int AccessLongPath(int directory, PathText path, int mode, int flags) noexcept;
int FstatAtLongPath(int directory, PathText path, struct stat& out, int flags) noexcept;
int GetXattrLongPath(int directory, PathText path, const char* name, void* buffer, std::size_t size) noexcept;
int OpenAtLongPath(int directory, PathText path, int flags, mode_t mode) noexcept;

// The target of a symbolic link, cut at 4096 bytes: 0 or the errno result.
result_t ReadLink(const char* path, ozu::types::string8_t& out);
// The path an open descriptor names: 0, 0xAD280004 when it is too long, 0x8000004B otherwise.
result_t GetDescriptorPath(int descriptor, ozu::types::string8_t& out);

// Descriptor slots: storing a new descriptor closes the slot's previous one. 0 or 0x8000004B.
result_t OpenProcessRoot(pid_t pid, int& slot);
result_t OpenProcessCwd(pid_t pid, int& slot);
// Opens the directory of `path` as the process sees it: an absolute path below the process's
// root, a relative one below its working directory.
result_t OpenProcessDirectory(pid_t pid, const ozu::types::string16_t& path, int& directorySlot);
// Opens the file read-only as the process sees it, its directory in `directorySlot`.
result_t OpenProcessFile(pid_t pid, const ozu::types::string16_t& path, int& directorySlot, int& fileSlot);

}  // namespace qel::tools
