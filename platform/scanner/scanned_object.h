#pragma once
// One file handed to the scanning engine by a walk: the open directory that holds it, its name there and
// its full path, with the inode of its directory entry, the device of the directory and whether that
// directory lies on one of the kernel's pseudo file systems. The engine opens it relative to that
// directory and removes nothing but that entry; a special file (a pipe, a socket, a device) it never
// opens. Valid for the call it is passed to.

#include <sys/types.h>

#include <string>

namespace platform::scanner {

enum class ObjectKind : unsigned char {
    Regular,
    Special,  // a named pipe, socket, character or block device
};

struct ScannedObject {
    int directory;
    const char* name;
    const std::string& path;
    ino_t inode;
    dev_t device;
    ObjectKind kind = ObjectKind::Regular;
    bool pseudoFileSystem = false;
};

}  // namespace platform::scanner
