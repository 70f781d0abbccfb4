#pragma once

// File operations on POSIX paths of any length: a path the kernel refuses (4096 bytes or more) is
// walked to its last directory and the *at call is made relative to it. Every operation reports the
// failing call's errno as a result_t. No shared state: any thread may call these at once.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <utility>

#include "ozu/fs/path_walk.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"

namespace ozu::filesystem {

namespace detail {

// A path prepared for one *at call: Directory() and Name() name it; the directory opened by a walk is
// closed on destruction. Used by one thread; the caller's path must outlive it.
class LongPath {
public:
    LongPath() noexcept : m_walk(AT_FDCWD) {}

    // 0, eFileNotFound when a component is longer than the kernel accepts, or the failing openat's
    // errno as a result.
    result_t Open(const char* path) noexcept;

    int Directory() const noexcept { return m_walk.Directory(); }
    const char* Name() const noexcept { return m_walk.Name(); }

private:
    PathWalk m_walk;
};

// One open directory stream with its current entry. Path() is the directory's path ending in "/".
class DirectoryEnumerator {
public:
    DirectoryEnumerator() = default;
    ~DirectoryEnumerator() { Close(); }
    DirectoryEnumerator(const DirectoryEnumerator&) = delete;
    DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

    // Opens `path` ("" is the working directory, stored as "./") and reads its first entry;
    // eNotFound when it has none. Throws std::bad_alloc only.
    result_t Open(const char* path);
    // Reads the next entry: sOk with an entry, sFalse at the end, the errno result on failure.
    result_t Advance() noexcept;
    void Close() noexcept;

    const dirent* Entry() const noexcept { return m_entry; }
    const ozu::types::string8_t& Path() const noexcept { return m_path; }

private:
    DIR* m_stream = nullptr;
    dirent* m_entry = nullptr;
    ozu::types::string8_t m_path;
};

// A stack of open directories, the top one being read. Used by one thread.
class RecursiveDirectoryIterator {
public:
    RecursiveDirectoryIterator() = default;
    ~RecursiveDirectoryIterator();
    RecursiveDirectoryIterator(const RecursiveDirectoryIterator&) = delete;
    RecursiveDirectoryIterator& operator=(const RecursiveDirectoryIterator&) = delete;

    // Opens `path` as the bottom of the stack.
    result_t Start(const char* path);
    // Enters the top directory's current entry when it is a real directory (never a link, "." or
    // ".."); false when it is not or cannot be opened.
    bool Descend();
    // A copy of the top directory's path; empty when the stack is empty.
    ozu::types::string8_t CurrentPath() const;

    // Closes the top directory and returns its path.
    ozu::types::string8_t Pop();
    DirectoryEnumerator* Top() const noexcept { return m_stack.empty() ? nullptr : m_stack.back().first; }
    int Depth() const noexcept { return m_depth; }

private:
    result_t Push(const ozu::types::string8_t& path);

    int m_depth = 0;
    std::deque<std::pair<DirectoryEnumerator*, ozu::types::string8_t>> m_stack;
};

// Appends "/" unless `path` is empty or ends in "/", then `name` (which may be `path` itself).
void AppendPath(ozu::types::string8_t& path, const ozu::types::string8_t& name);

}  // namespace detail

// fstatat without following a final link.
result_t LStat(const char* path, struct stat* out) noexcept;
result_t RemoveFile(const char* path) noexcept;
result_t RemoveDirectory(const char* path) noexcept;
// sOk when the path exists; eFileNotFound and ePathNotFound answer "no"; anything else is an error.
result_t IsExists(const char* path) noexcept;
// As IsExists, and sFalse when the path exists but is not a directory.
result_t IsDirectory(const char* path) noexcept;

// Creates the directory and every missing parent; an existing directory gives sOk. An existing
// prefix that is not a directory (nor a link to one) gives eInvalidPathName.
result_t CreateDirectoryRecursively(ozu::types::string8_t& directory);

// Removes the tree; a link is removed, never followed. The result is that of removing `directory`
// itself, or the first failure to open it or to query an entry inside it. An empty path is refused
// with eInvalidArgument.
result_t RemoveDirectoryRecursively(const ozu::types::string8_t& directory);

}  // namespace ozu::filesystem
