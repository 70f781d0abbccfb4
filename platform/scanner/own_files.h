#pragma once
// The files that this process holds open, by device and inode: its databases with their journals, its
// pid lock and trace files. The scan never opens one of them, because closing any descriptor of a file
// drops every POSIX lock that the process holds on it, and a database whose locks are gone is no longer
// safe from other readers. Taken once at the start of a scan; immutable afterwards, any thread may ask.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::scanner {

class OwnFiles {
public:
    // The regular files open in this process (from the descriptor folder of procfs).
    static OwnFiles OfThisProcess(const std::string& descriptors = "/proc/self/fd");

    OwnFiles() = default;
    explicit OwnFiles(std::vector<std::pair<dev_t, ino_t>> files);

    // True when the entry name of the directory, whose directory entry has the inode entryInode, is one
    // of the files; only an entry with a known inode costs a status call.
    bool Holds(int directory, const char* name, ino_t entryInode) const;
    bool Contains(dev_t device, ino_t inode) const;
    bool Empty() const noexcept { return m_files.empty(); }

private:
    std::vector<std::pair<dev_t, ino_t>> m_files;  // sorted
};

}  // namespace platform::scanner
