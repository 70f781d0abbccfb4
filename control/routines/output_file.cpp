/*
 * Writes an output file so that its name shows either the old content or the complete new one.
 * Text goes through a stream buffer into a temporary file in the target's folder, and Commit
 * renames that file over the target. A failed write does not throw by itself: the buffer remembers
 * it and Commit reports it, so Commit must be called once, after the last write. Without a
 * successful Commit the destructor removes the temporary file and the target keeps what it had.
 */
#include "control/routines/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::remote_actions {
namespace {

constexpr mode_t kOutputFileMode = 0600;

[[noreturn]] void ThrowInvalidPath(const std::string& path, Msg message = Msg::InvalidPath1) {
    throw InvalidPathException(TrFormat(message, 0, tools::EscapeControlCharacters(path)));
}

// The error is passed in because errno may change before the message is built.
[[noreturn]] void ThrowCannotWrite(const std::string& path, int error) {
    throw InvalidPathException(TrFormat(Msg::CannotWriteToFile, 0, tools::EscapeControlCharacters(path)) +
                               " (" + std::strerror(error) + ")");
}

std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::string suffix(8, '0');
    for (char& c : suffix) {
        // The array size includes the terminator; one less leaves the 36 characters to draw from.
        c = kDigits[device() % (sizeof(kDigits) - 1)];
    }
    return suffix;
}

}  // namespace

// Writes what the stream gives it to the descriptor, and remembers the first failure.
class OutputFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int descriptor) : m_descriptor(descriptor) {
        setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
    }

    // 0 when everything written reached the file, else its errno.
    int Error() const noexcept { return m_error; }

protected:
    // Called when the buffer is full. Draining empties it and so makes room for c; an end-of-file
    // c asks for the draining alone. Returning eof makes the stream fail, so its later writes do
    // nothing.
    int_type overflow(int_type c) override {
        if (!Drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    // write may take only a part: if it accepts 40000 of 65536 bytes, the loop sends the other
    // 25536. After an error nothing more is written, so the file never continues past a gap.
    bool Drain() {
        const char* next = pbase();
        while (m_error == 0 && next < pptr()) {
            const ssize_t written = ::write(m_descriptor, next, static_cast<size_t>(pptr() - next));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            // Zero bytes written counts as an error, since the loop could otherwise repeat without
            // end.
            if (written <= 0) {
                m_error = written < 0 ? errno : EIO;
                break;
            }
            next += written;
        }
        setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
        return m_error == 0;
    }

    const int m_descriptor;
    int m_error = 0;
    std::array<char, 64 * 1024> m_bytes{};
};

OutputFile::OutputFile(std::string path, Msg cannotOpen) : m_path(std::move(path)) {
    const size_t slash = m_path.rfind('/');
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    // "out.txt" gives ".", "/out.txt" gives "/", and "/a/b.txt" gives "/a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
        ThrowInvalidPath(m_path);
    }
    // Creating, renaming and removing the temporary file go through this descriptor, so they stay
    // in one folder even if its path changes meanwhile.
    m_folder.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_folder.Get() < 0) {
        ThrowInvalidPath(m_path, cannotOpen);
    }
    struct stat present {};
    // An existing target must be a regular file, and a link is refused rather than followed. A
    // missing target is fine; any other failure to examine it is not.
    if (::fstatat(m_folder.Get(), name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0
            ? !S_ISREG(present.st_mode)
            : errno != ENOENT) {
        ThrowInvalidPath(m_path);
    }
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        m_temporary = "." + name + "." + RandomSuffix();
        // O_EXCL refuses a name already taken, and the loop then tries another suffix; any other
        // error ends it.
        descriptor = ::openat(m_folder.Get(), m_temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOutputFileMode);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    if (descriptor < 0) {
        const int error = errno;
        m_temporary.clear();
        // A folder that takes no file is a path that cannot be used; a full one is a failed write.
        if (error == ENOSPC || error == EDQUOT || error == EIO) {
            ThrowCannotWrite(m_path, error);
        }
        ThrowInvalidPath(m_path, cannotOpen);
    }
    m_file.Reset(descriptor);
    // The umask may have taken bits away; the file gets exactly the product's.
    ::fchmod(descriptor, kOutputFileMode);
    m_buffer = std::make_unique<Buffer>(descriptor);
    m_stream = std::make_unique<std::ostream>(m_buffer.get());
}

OutputFile::~OutputFile() {
    if (!m_temporary.empty()) {
        ::unlinkat(m_folder.Get(), m_temporary.c_str(), 0);
    }
}

void OutputFile::Commit() {
    m_stream->flush();
    int error = m_buffer->Error();
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (error == 0 && ::fsync(m_file.Get()) != 0) {
        error = errno;
    }
    // A late failure of the file system shows at its close.
    if (m_file.Close() != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    const size_t slash = m_path.rfind('/');
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    if (error == 0 && ::renameat(m_folder.Get(), m_temporary.c_str(), m_folder.Get(), name.c_str()) != 0) {
        error = errno;
    }
    // m_temporary is still set here, so the destructor deletes the temporary file after the
    // exception.
    if (error != 0) {
        ThrowCannotWrite(m_path, error);
    }
    m_temporary.clear();
    ::fsync(m_folder.Get());
}

void WriteOutputFile(const std::string& path, std::string_view text, Msg cannotOpen) {
    OutputFile file(path, cannotOpen);
    file.Stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    file.Commit();
}

}  // namespace qel::remote_actions
