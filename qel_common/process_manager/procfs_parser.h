#pragma once
// The platform's reader of /proc: the executable and the mapping list of a process.
//
// Any thread may call it; it keeps no state between calls.

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace procfs {

// Access bits of a mapping record's flags word. A record whose flags hold none of them, or whose
// mapping count is 0 (anonymous memory, the heap, the stack), maps no file worth examining.
inline constexpr uint32_t kMapRead = 0x10;
inline constexpr uint32_t kMapWrite = 0x20;
inline constexpr uint32_t kMapExecute = 0x40;
inline constexpr uint32_t kMapShared = 0x80;
inline constexpr uint32_t kMapAccessBits = kMapRead | kMapWrite | kMapExecute | kMapShared;

// One mapped object. All mappings of one file share one record.
struct MapRecord {
    uint32_t flags = 0;     // the access bits of all its mappings together
    uint32_t mappings = 0;  // how many mappings of a file share the record; 0 when it maps no file
    std::string path;       // the path /proc shows, "(deleted)" and escapes included
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Mapping start address to its record.
using MapList = std::map<uint64_t, std::shared_ptr<MapRecord>>;

class IParser : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xC9B36AD4);

    // The target of /proc/<pid>/exe: 0 or the errno result; 0x80000066 when the file at that path, as
    // the caller sees the file system, is not the file the process runs (the process sees another
    // file there, or its file is gone).
    virtual result_t GetImagePath(uint32_t pid, ozu::types::string8_t& path) = 0;
    // Fills `maps` from /proc/<pid>/maps (its old content replaced): 0 or the errno result of
    // reading it; a line that does not parse gives 0x80000046 and leaves `maps` unchanged.
    virtual result_t GetMaps(uint32_t pid, MapList& maps) = 0;

protected:
    ~IParser() = default;
};

}  // namespace procfs
