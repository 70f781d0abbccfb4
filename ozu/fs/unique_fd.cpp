/*
 * Closes descriptors either quietly, with errno kept, or with close's own result, and opens pipes
 * into owners.
 */
#include "ozu/fs/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace ozu::filesystem {

void CloseRetrying(int descriptor) noexcept {
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
}

int UniqueFd::Close() noexcept {
    if (m_descriptor < 0) {
        errno = EBADF;
        return -1;
    }
    // Released first, so the destructor cannot close the number again even when close fails.
    return ::close(Release());
}

int OpenPipe(PipeEnds& ends, int flags) noexcept {
    int made[2];
    if (::pipe2(made, flags) != 0)
        return -1;
    ends.read.Reset(made[0]);
    ends.write.Reset(made[1]);
    return 0;
}

}  // namespace ozu::filesystem
