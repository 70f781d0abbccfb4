#include "platform/scanner/own_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform::scanner {

OwnFiles OwnFiles::OfThisProcess(const std::string& descriptors) {
    std::vector<std::pair<dev_t, ino_t>> files;
    DIR* folder = ::opendir(descriptors.c_str());
    if (folder == nullptr) {
        return OwnFiles();
    }
    const int self = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        struct stat info {};
        // The link leads to the open file itself; following it opens nothing.
        if (::fstatat(self, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
            files.emplace_back(info.st_dev, info.st_ino);
        }
    }
    ::closedir(folder);
    return OwnFiles(std::move(files));
}

OwnFiles::OwnFiles(std::vector<std::pair<dev_t, ino_t>> files) : m_files(std::move(files)) {
    std::sort(m_files.begin(), m_files.end());
    m_files.erase(std::unique(m_files.begin(), m_files.end()), m_files.end());
}

bool OwnFiles::Contains(dev_t device, ino_t inode) const {
    return std::binary_search(m_files.begin(), m_files.end(), std::pair{device, inode});
}

bool OwnFiles::Holds(int directory, const char* name, ino_t entryInode) const {
    // A directory entry carries the file's inode (a file mounted over an entry would carry the one below
    // it, but no database of ours is a mount point), so only an entry with a known inode is looked at.
    if (std::none_of(m_files.begin(), m_files.end(),
                     [&](const auto& file) { return file.second == entryInode; })) {
        return false;
    }
    struct stat info {};
    // Not there any more, or not to be examined: it is not opened either way.
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return true;
    }
    return Contains(info.st_dev, info.st_ino);
}

}  // namespace platform::scanner
