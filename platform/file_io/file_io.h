#pragma once
// The platform's files of its own: read whole, written through a temporary file and a rename, kept in
// folders that only root may enter. No path is followed through a symbolic link at its end. Stateless;
// any thread may call these, and writers of one file race as renames do.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "ozu/rtl/result.h"

namespace platform {

// The errno of a failed call as a result; a missing file is eNotFound.
inline result_t LastFileError() noexcept {
    return errno == ENOENT ? ozu::eNotFound : ozu::ResultFromErrno(errno);
}

// Closes a descriptor when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return m_fd; }

private:
    int m_fd;
};

// The whole regular file into buffer (a framework byte vector or string): eNotFound without it,
// eInvalidType for anything but a regular file (a link included), eFileTooBig beyond maxSize bytes.
template <class Buffer>
result_t ReadWholeFile(const std::string& path, Buffer& buffer, std::size_t maxSize) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        return errno == ELOOP ? ozu::eInvalidType : LastFileError();
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return LastFileError();
    }
    if (!S_ISREG(info.st_mode)) {
        return ozu::eInvalidType;
    }
    if (static_cast<std::size_t>(info.st_size) > maxSize) {
        return ozu::eFileTooBig;
    }
    if constexpr (requires { buffer.resize(0, '\0'); }) {
        buffer.resize(static_cast<std::size_t>(info.st_size), '\0');
    } else {
        buffer.resize(static_cast<std::size_t>(info.st_size));
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t count =
            ::read(file.get(), reinterpret_cast<char*>(buffer.data()) + done, buffer.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0 ? ozu::eInvalidSize : LastFileError();
        }
        done += static_cast<std::size_t>(count);
    }
    return ozu::sOk;
}

// Replaces the file by size bytes at data, through a temporary file of mode 0600 beside it that is
// flushed before the rename; nothing is left of the temporary file after a failure.
result_t WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

// path, a folder of root's of mode 0700, made when missing. eInvalidType when something else is there
// (a link included) or it is not root's; a folder with a wider mode is narrowed.
result_t EnsurePrivateFolder(const std::string& path);

}  // namespace platform
