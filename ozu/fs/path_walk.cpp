/*
 * Shortens a path to an open directory and a remaining name that fits one system call. Each step
 * opens a directory relative to the one before, so only the last stays open.
 */
#include "ozu/fs/path_walk.h"

#include <fcntl.h>
#include <cerrno>
#include <cstring>

namespace ozu::filesystem {

bool IsPlain(int base, std::size_t length) noexcept {
    return base == AT_FDCWD && length <= kPlainPathMax;
}

int PathWalk::Release() noexcept {
    return m_opened.IsOpen() ? m_opened.Release() : m_base;
}

int PathWalk::Open(const char* path, std::size_t length) noexcept {
    std::size_t position = 0;
    char component[kPlainPathMax + 1];
    while (length - position > kPlainPathMax) {
        const char* window = path + position;
        const void* separator = ::memrchr(window, '/', kPlainPathMax);
        if (separator == nullptr) {
            m_noSeparator = true;
            errno = ENAMETOOLONG;
            return -1;
        }
        const auto size = static_cast<std::size_t>(static_cast<const char*>(separator) - window);
        // For 5000 bytes with the last "/" of the first window at 4090, the first 4090 bytes are
        // opened and the remaining 909 become the name.
        std::memcpy(component, window, size);
        component[size] = '\0';
        // The previous directory closes once the next one is open in it; a failed step leaves the base.
        m_opened = UniqueFd(::openat(Directory(), component, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!m_opened.IsOpen())
            return -1;
        position += size + 1;
    }
    m_name = path + position;
    return 0;
}

}  // namespace ozu::filesystem
