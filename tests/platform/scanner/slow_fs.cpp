// A file system of one file whose every read is answered late: mounted with the kernel's user-space file
// system protocol on the mount point given, it holds slow.bin with the bytes of a file given, and answers
// each read of them after the delay given, bypassing the page cache. For the tests of the scan's time
// limit; it runs in the foreground until the mount point is unmounted. Root only.
//   slow_fs <mount point> <content file> <delay in milliseconds>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Mounts a small FUSE file system and serves it from a single thread. main opens the device,
// passes its descriptor to the kernel in the mount options, then reads one request at a time and
// gives it to Handle, which answers through Reply. Server holds the state that they share and is
// not changed once the loop has begun. Because nothing runs in parallel, a delayed read also holds
// back the requests queued behind it. The device has to be opened before the mount, and the mount
// has to succeed before the first read.
constexpr std::uint64_t kRoot = FUSE_ROOT_ID;
constexpr std::uint64_t kFile = 2;
constexpr char kFileName[] = "slow.bin";

struct Server {
    int device = -1;
    std::string content;
    std::chrono::milliseconds delay{0};
};

// Sends the answer as one header followed by size bytes of data. error is a positive errno value
// or 0; the protocol wants it negated, so ENOENT goes out as -ENOENT. unique is copied from the
// request, since the kernel pairs answers with requests by it.
void Reply(const Server& server, const fuse_in_header& request, int error, const void* data = nullptr,
           std::size_t size = 0) {
    fuse_out_header header{};
    header.len = static_cast<std::uint32_t>(sizeof(header) + size);
    header.error = -error;
    header.unique = request.unique;
    // The kernel takes one write as one whole answer and checks len against it, so header and data
    // are joined in one buffer first.
    std::vector<char> frame(sizeof(header) + size);
    std::memcpy(frame.data(), &header, sizeof(header));
    if (size != 0) {
        std::memcpy(frame.data() + sizeof(header), data, size);
    }
    // ENOENT from the write means that the request is no longer waiting, for instance because its
    // caller was killed during the delay; that is normal here and not reported.
    if (::write(server.device, frame.data(), frame.size()) < 0 && errno != ENOENT) {
        std::perror("slow_fs: reply");
    }
}

// Builds the attributes afresh on each call. Any node other than the root is described as the
// file.
fuse_attr AttributesOf(const Server& server, std::uint64_t node) {
    fuse_attr attr{};
    attr.ino = node;
    attr.nlink = 1;
    attr.blksize = 4096;
    if (node == kRoot) {
        attr.mode = S_IFDIR | 0755;
        attr.nlink = 2;
    } else {
        attr.mode = S_IFREG | 0644;
        attr.size = server.content.size();
        // Blocks are counted in units of 512 bytes, rounded up: 1 byte gives 512 / 512 = 1, and
        // 1024 bytes give 1535 / 512 = 2.
        attr.blocks = (attr.size + 511) / 512;
    }
    return attr;
}

// Appends one directory record to out. next is the offset that the kernel sends back to continue
// after this record.
void AddEntry(std::vector<char>& out, std::uint64_t ino, std::uint64_t next, std::uint32_t type,
              const char* name) {
    const std::size_t length = std::strlen(name);
    // Records are padded to a multiple of 8 bytes so that the next one starts aligned: with the
    // name at offset 24, "." needs 25 bytes and takes 32. The vector zeroes the padding, and the
    // name carries no terminator because namelen gives its length.
    std::vector<char> entry(FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + length));
    auto* dirent = reinterpret_cast<fuse_dirent*>(entry.data());
    dirent->ino = ino;
    dirent->off = next;
    dirent->namelen = static_cast<std::uint32_t>(length);
    dirent->type = type;
    std::memcpy(entry.data() + FUSE_NAME_OFFSET, name, length);
    out.insert(out.end(), entry.begin(), entry.end());
}

// Answers one request; false when the file system goes away.
bool Handle(const Server& server, const char* frame) {
    const auto& request = *reinterpret_cast<const fuse_in_header*>(frame);
    const char* body = frame + sizeof(fuse_in_header);
    switch (request.opcode) {
        // The kernel sends this first and holds other requests until the protocol version is
        // agreed on.
        case FUSE_INIT: {
            const auto& in = *reinterpret_cast<const fuse_init_in*>(body);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = in.max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = 64 * 1024;
            out.time_gran = 1;
            Reply(server, request, 0, &out, sizeof(out));
            return true;
        }
        case FUSE_LOOKUP: {
            if (request.nodeid != kRoot || std::strcmp(body, kFileName) != 0) {
                Reply(server, request, ENOENT);
                return true;
            }
            // The validity times stay zero, so the kernel does not rely on a cached name or cached
            // attributes and asks again.
            fuse_entry_out out{};
            out.nodeid = kFile;
            out.generation = 1;
            out.attr = AttributesOf(server, kFile);
            Reply(server, request, 0, &out, sizeof(out));
            return true;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr = AttributesOf(server, request.nodeid);
            Reply(server, request, 0, &out, sizeof(out));
            return true;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            // Direct I/O sends each read of the file here. With the page cache, a repeated read
            // could be answered from memory without the delay.
            out.open_flags = request.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
            Reply(server, request, 0, &out, sizeof(out));
            return true;
        }
        case FUSE_READDIR: {
            const auto& in = *reinterpret_cast<const fuse_read_in*>(body);
            std::vector<char> out;
            const struct {
                std::uint64_t ino;
                std::uint32_t type;
                const char* name;
            } entries[] = {{kRoot, DT_DIR, "."}, {kRoot, DT_DIR, ".."}, {kFile, DT_REG, kFileName}};
            // The offset is the index of the next entry. A first call with 0 lists all three and
            // gives them the offsets 1, 2 and 3; a call with 3 adds nothing, and the empty answer
            // marks the end of the directory.
            for (std::uint64_t index = in.offset; index < std::size(entries); ++index) {
                AddEntry(out, entries[index].ino, index + 1, entries[index].type, entries[index].name);
            }
            Reply(server, request, 0, out.data(), out.size());
            return true;
        }
        case FUSE_READ: {
            const auto& in = *reinterpret_cast<const fuse_read_in*>(body);
            std::this_thread::sleep_for(server.delay);
            // Clamping the start first keeps the subtraction below from wrapping around. With 100
            // bytes of content, a read of 4096 at 90 gives 10 bytes, and one at 200 starts at 100
            // and gives 0, which is the end of the file.
            const std::size_t from = std::min<std::size_t>(in.offset, server.content.size());
            const std::size_t size = std::min<std::size_t>(in.size, server.content.size() - from);
            Reply(server, request, 0, server.content.data() + from, size);
            return true;
        }
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            out.st.bsize = 4096;
            out.st.frsize = 4096;
            out.st.namelen = 255;
            Reply(server, request, 0, &out, sizeof(out));
            return true;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_ACCESS:
            Reply(server, request, 0);
            return true;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        // An interrupt is only seen after the current request is done, so it does not shorten a
        // delay already running.
        case FUSE_INTERRUPT:
            return true;  // no answer is awaited
        case FUSE_DESTROY:
            Reply(server, request, 0);
            return false;
        default:
            // ENOSYS tells the kernel that the operation is not implemented, which it accepts for
            // the optional ones.
            Reply(server, request, ENOSYS);
            return true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: slow_fs <mount point> <content file> <delay in milliseconds>\n");
        return 2;
    }
    Server server;
    std::ifstream content(argv[2], std::ios::binary);
    server.content.assign(std::istreambuf_iterator<char>(content), std::istreambuf_iterator<char>());
    server.delay = std::chrono::milliseconds(std::atol(argv[3]));
    server.device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (server.device < 0) {
        std::perror("slow_fs: /dev/fuse");
        return 1;
    }
    // rootmode is octal and names a directory, matching what AttributesOf reports for the root.
    // allow_other lets processes of other users reach the mount too.
    const std::string options =
        "fd=" + std::to_string(server.device) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("slow_fs", argv[1], "fuse.slow_fs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        std::perror("slow_fs: mount");
        return 1;
    }
    // The kernel refuses a read into a buffer that is too small for its largest request, so this
    // one is far above the 64 KiB agreed as max_write.
    std::vector<char> frame(FUSE_MIN_READ_BUFFER + 1024 * 1024);
    for (;;) {
        const ssize_t got = ::read(server.device, frame.data(), frame.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return errno == ENODEV ? 0 : 1;  // ENODEV: unmounted
        }
        if (static_cast<std::size_t>(got) < sizeof(fuse_in_header) || !Handle(server, frame.data())) {
            return 0;
        }
    }
}
