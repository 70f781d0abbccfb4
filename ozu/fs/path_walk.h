#pragma once
// The walk behind every file operation on paths the kernel refuses (4096 bytes or more): the
// leading directories are opened one window at a time with openat, so that the operation can be
// applied to the rest relative to the last of them.
//
// PathWalk is used by one thread; it needs nothing but the C library.

#include <fcntl.h>
#include <cstddef>

#include "ozu/fs/unique_fd.h"

namespace ozu::filesystem {

// The longest path a plain system call accepts, without its terminating zero.
inline constexpr std::size_t kPlainPathMax = 4095;

// One walk of one path. Open() leaves Directory() and Name() ready for an *at() call; the
// descriptor opened last is closed by the destructor unless Release() handed it over.
class PathWalk {
public:
    // `base` is the directory the path is relative to (AT_FDCWD or an open descriptor); it is
    // never closed here.
    explicit PathWalk(int base) noexcept : m_base(base) {}

    // `path` holds `length` bytes followed by a zero. Walks while more than kPlainPathMax bytes
    // remain: each window of kPlainPathMax bytes is cut at its last "/" and the part before it
    // is opened as a directory relative to the previous one. 0 on success; -1 with the errno of
    // the failing openat otherwise (ENAMETOOLONG without a call when a window holds no "/").
    int Open(const char* path, std::size_t length) noexcept;

    int Directory() const noexcept { return m_opened.IsOpen() ? m_opened.Get() : m_base; }
    const char* Name() const noexcept { return m_name; }
    // True when Open() failed because a window held no "/".
    bool HadWindowWithoutSeparator() const noexcept { return m_noSeparator; }

    // Hands the last opened directory over to the caller (the base when nothing was opened).
    int Release() noexcept;

private:
    int m_base;
    UniqueFd m_opened;
    const char* m_name = nullptr;
    bool m_noSeparator = false;
};

// True when the plain system call takes the path as it is.
bool IsPlain(int base, std::size_t length) noexcept;

}  // namespace ozu::filesystem
