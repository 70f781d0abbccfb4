#include "ozu/fs/path_walk.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace ozu::filesystem {

void CloseRetrying(int descriptor) noexcept {
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
}

bool IsPlain(int base, std::size_t length) noexcept {
    return base == AT_FDCWD && length <= kPlainPathMax;
}

PathWalk::~PathWalk() {
    if (m_directory != m_base)
        CloseRetrying(m_directory);
}

int PathWalk::Release() noexcept {
    const int directory = m_directory;
    m_directory = m_base;
    return directory;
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
        std::memcpy(component, window, size);
        component[size] = '\0';
        const int opened = ::openat(m_directory, component, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_directory != m_base)
            CloseRetrying(m_directory);
        m_directory = opened < 0 ? m_base : opened;
        if (opened < 0)
            return -1;
        position += size + 1;
    }
    m_name = path + position;
    return 0;
}

}  // namespace ozu::filesystem
