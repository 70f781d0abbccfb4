#pragma once
// The one owner of an open file descriptor: it closes what it holds when it goes, when it is given
// another or when it is moved over, unless Release() handed the descriptor on. Move-only; a moved-from
// owner holds nothing. Closing this way keeps errno as it was, so that a failure path may close its
// descriptors and still return the errno of the call that failed.
//
// A value like any other: one thread uses it at a time. It allocates nothing and takes no lock, so a
// child of a raw clone may use it before its exec.

#include <utility>

namespace ozu::filesystem {

// Closes a descriptor once and keeps errno as it was. A close interrupted by a signal has
// released the descriptor all the same on Linux, so it is never repeated: a second close could
// hit a descriptor that another thread has opened meanwhile.
void CloseRetrying(int descriptor) noexcept;

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    // Takes `descriptor`; a negative one (a failed open) makes an owner of nothing.
    explicit UniqueFd(int descriptor) noexcept : m_descriptor(descriptor) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_descriptor(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    // The descriptor held, or -1.
    int Get() const noexcept { return m_descriptor; }
    bool IsOpen() const noexcept { return m_descriptor >= 0; }

    // Hands the descriptor over to the caller, who closes it; the owner holds nothing after.
    int Release() noexcept { return std::exchange(m_descriptor, -1); }
    // Closes the descriptor held, unless it is `descriptor` itself, and holds `descriptor`.
    void Reset(int descriptor = -1) noexcept {
        const int previous = std::exchange(m_descriptor, descriptor);
        if (previous >= 0 && previous != descriptor)
            CloseRetrying(previous);
    }
    // Closes now and gives close's own result and errno: the last word on a file written through the
    // descriptor. -1 with EBADF when nothing is held.
    int Close() noexcept;

private:
    int m_descriptor = -1;
};

// The two ends of a pipe.
struct PipeEnds {
    UniqueFd read;
    UniqueFd write;
};

// pipe2 with `flags`: 0 with both ends held, or -1 with errno and `ends` left as they were.
int OpenPipe(PipeEnds& ends, int flags) noexcept;

}  // namespace ozu::filesystem
