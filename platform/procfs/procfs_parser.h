#pragma once
// The /proc reader behind procfs::IParser, and the parser of a maps text it uses.
//
// Stateless: any thread may call it at any time.

#include "ozu/object/object.h"
#include "qel_common/process_manager/procfs_parser.h"

#include <string>
#include <string_view>

namespace platform::procfs {

// Reads a whole /proc file (whose size stat does not tell): 0 or the errno result.
result_t ReadProcFile(const std::string& path, std::string& text);

// Fills `maps` from the text of a /proc/<pid>/maps file; all mappings of one file (device, inode
// and path alike) share one record. 0, or 0x80000046 with `maps` unchanged for a malformed line.
result_t ParseMaps(std::string_view text, ::procfs::MapList& maps);

class Parser : public ozu::ObjectRootEx<ozu::NoServiceStrategy>,
               public ozu::object::Ifaces<::procfs::IParser> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t GetImagePath(uint32_t pid, ozu::types::string8_t& path) override;
    result_t GetMaps(uint32_t pid, ::procfs::MapList& maps) override;
};

}  // namespace platform::procfs

namespace platform {
// A new parser with one reference in *out.
result_t CreateProcfsParser(::procfs::IParser** out);
}  // namespace platform
