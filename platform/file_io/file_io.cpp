/*
 * Replaces files in one step and prepares root's private folders, reporting failures as results.
 */
#include "platform/file_io/file_io.h"

namespace platform {

result_t WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
    const std::string temporary = path + ".tmp";
    result_t result = ozu::sOk;
    {
        const FileDescriptor file(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.get() < 0) {
            return LastFileError();
        }
        // A write may take fewer bytes than asked: if 6 of 10 go through, the next call offers 4
        // from offset 6. An interrupted write is repeated.
        for (std::size_t done = 0; done < size && OZU_SUCCEEDED(result);) {
            const ssize_t count = ::write(file.get(), static_cast<const char*>(data) + done, size - done);
            if (count < 0 && errno != EINTR) {
                result = LastFileError();
            } else if (count > 0) {
                done += static_cast<std::size_t>(count);
            }
        }
        // Flushing first keeps a crash from leaving the final name on incomplete data.
        if (OZU_SUCCEEDED(result) && ::fsync(file.get()) != 0) {
            result = LastFileError();
        }
    }
    if (OZU_SUCCEEDED(result) && ::rename(temporary.c_str(), path.c_str()) != 0) {
        result = LastFileError();
    }
    if (OZU_FAILED(result)) {
        ::unlink(temporary.c_str());
    }
    return result;
}

result_t EnsurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return LastFileError();
    }
    // The checks and the mode change go through this descriptor, so they concern one folder even
    // if the path is replaced meanwhile.
    const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        return errno == ELOOP || errno == ENOTDIR ? ozu::eInvalidType : LastFileError();
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) {
        return LastFileError();
    }
    if (info.st_uid != 0) {
        return ozu::eInvalidType;
    }
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 too.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) {
        return LastFileError();
    }
    return ozu::sOk;
}

}  // namespace platform
