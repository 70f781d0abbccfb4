/*
 * Runs a group of threads on a private descriptor table and passes fixed-size records, each with
 * one descriptor, from them to the rest of the process over a socket pair. The first thread leaves
 * the process's table, closes what it was not told to keep and only then starts the others, which
 * inherit its table. A channel has to be opened before that, with its sending end among the kept
 * descriptors, because the copies are made at the moment the table splits. Closing a channel shuts
 * its sockets down but keeps their descriptors, which wakes the threads blocked in Receive.
 */
#include "platform/on_access/separate_table.h"

#include <dirent.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <future>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/rtl/result.h"

namespace platform::on_access {
namespace {

// Closes every descriptor of the calling thread's table but the kept ones.
void CloseAllBut(std::vector<int> kept) {
    // The order serves both the single pass over the gaps and the binary search of the fallback.
    // With 5 and 3 kept, the pass closes 0 to 2, then 4, then 6 and up.
    std::sort(kept.begin(), kept.end());
    unsigned from = 0;
    bool ranges = true;
    for (const int fd : kept) {
        // Negative numbers and duplicates are passed over: a second 5 lies below from, which is 6
        // by then.
        if (fd < 0 || static_cast<unsigned>(fd) < from) {
            continue;
        }
        if (static_cast<unsigned>(fd) > from) {
            ranges = ranges && ::close_range(from, static_cast<unsigned>(fd) - 1, 0) == 0;
        }
        from = static_cast<unsigned>(fd) + 1;
    }
    ranges = ranges && ::close_range(from, UINT_MAX, 0) == 0;
    if (ranges) {
        return;
    }
    // A kernel without close_range: what the table's folder lists.
    DIR* listed = ::opendir("/proc/thread-self/fd");
    if (listed == nullptr) {
        return;
    }
    // The numbers are gathered before any is closed, since closing changes the folder being read.
    std::vector<int> open;
    while (const dirent* entry = ::readdir(listed)) {
        if (entry->d_name[0] != '.') {
            open.push_back(std::atoi(entry->d_name));
        }
    }
    const int own = ::dirfd(listed);
    for (const int fd : open) {
        if (fd != own && !std::binary_search(kept.begin(), kept.end(), fd)) {
            ::close(fd);
        }
    }
    ::closedir(listed);
}

// A message of one record and room for one descriptor; it points into itself, so it stays where it
// is made.
struct RecordMessage {
    RecordMessage(void* record, std::size_t size) : part{record, size} {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    RecordMessage(const RecordMessage&) = delete;
    RecordMessage& operator=(const RecordMessage&) = delete;

    iovec part;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
};

}  // namespace

result_t SeparateTable::Start(unsigned count, std::vector<int> kept, std::function<void()> body) {
    std::promise<int> made;
    std::future<int> outcome = made.get_future();
    try {
        m_first = std::thread([&made, count, kept = std::move(kept), body = std::move(body)]() mutable {
            // Until this succeeds the thread still shares the process's table, so a failure must
            // return before CloseAllBut, which would close the process's own descriptors.
            if (::unshare(CLONE_FILES) != 0) {
                made.set_value(errno);
                return;
            }
            CloseAllBut(std::move(kept));
            // Started from this thread, the others share its table.
            std::vector<std::thread> others;
            int error = 0;
            try {
                // The first thread is one of the count: a count of 4 starts three more here.
                for (unsigned i = 1; i < count; ++i) {
                    others.emplace_back(body);
                }
            } catch (...) {
                error = EAGAIN;
            }
            made.set_value(error);  // the caller's promise is gone from here on
            body();
            // Joining the others here lets Join wait for the whole group through m_first alone.
            for (std::thread& other : others) {
                other.join();
            }
        });
    } catch (...) {
        return ozu::ManageException();
    }
    // Blocks until the table is split and cleared; after a success the caller may close its own
    // copies of the kept descriptors without affecting the threads.
    const int error = outcome.get();
    return error == 0 ? ozu::sOk : ozu::ResultFromErrno(error);
}

void SeparateTable::Join() {
    // A table never started or already joined is left alone, so the destructor may follow an
    // explicit Join.
    if (m_first.joinable()) {
        m_first.join();
    }
}

result_t DescriptorChannel::Open(std::size_t recordSize, std::size_t capacity) {
    int ends[2];
    // A sequenced-packet socket keeps record boundaries, so one send is met by one receive, and
    // reports the end of the connection.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return ozu::ResultFromErrno(errno);
    }
    m_ends[0] = UniqueFd(ends[0]);
    m_ends[1] = UniqueFd(ends[1]);
    m_recordSize = recordSize;
    // What a record with a descriptor takes of the sender's buffer, and more.
    const int size = static_cast<int>(std::min<std::size_t>(capacity * (recordSize + 1024), INT_MAX / 2));
    // The forced size may exceed the system's limit but needs a privilege; without it the ordinary
    // option applies, capped by that limit.
    if (::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
        (void)::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    return ozu::sOk;
}

bool DescriptorChannel::Send(const void* record, int fd) noexcept {
    RecordMessage sending(const_cast<void*>(record), m_recordSize);
    msghdr& message = sending.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t sent = 0;
    do {
        // A full channel fails at once instead of holding the sender, and a closed one gives an
        // error, not SIGPIPE. The message carries its own reference to the open file, so the
        // caller still owns fd and may close it after the call.
        sent = ::sendmsg(m_ends[0].Get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(m_recordSize);
}

int DescriptorChannel::Receive(void* record, UniqueFd& fd, bool wait) noexcept {
    for (;;) {
        // Made anew on each pass, because recvmsg overwrites the control length and the flags.
        RecordMessage receiving(record, m_recordSize);
        msghdr& message = receiving.message;
        const ssize_t got =
            ::recvmsg(m_ends[1].Get(), &message, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return !wait && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
        if (got == 0) {
            return -1;
        }
        // Owns the descriptor as soon as it is found, so a record rejected below closes it instead
        // of leaking it.
        UniqueFd received;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
                header->cmsg_len == CMSG_LEN(sizeof(int))) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(header), sizeof passed);
                received = UniqueFd(passed);
            }
        }
        // A record of another size, cut short or without its descriptor is dropped and the next
        // one awaited. The control data is cut, for instance, when the receiver's table has no
        // room for another descriptor.
        if (got == static_cast<ssize_t>(m_recordSize) && received.Get() >= 0 &&
            (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0) {
            fd = std::move(received);
            return 1;
        }
    }
}

void DescriptorChannel::Close() noexcept {
    // Shutdown acts on the socket itself, whichever table holds copies of it; closing the
    // descriptors here would leave the separate table's copy open.
    for (const UniqueFd& end : m_ends) {
        if (end.Get() >= 0) {
            (void)::shutdown(end.Get(), SHUT_RDWR);
        }
    }
}

}  // namespace platform::on_access
