/*
 * Reads /proc files and turns them into an executable path or a table of memory mappings. A maps
 * text is read whole first, then split line by line into fields, and the mappings of one file are
 * gathered under one shared record. Parsing works on views into the text, which must therefore
 * stay alive until the records have copied their paths. The executable path is given out only
 * after the file it names has been compared with the one the process runs.
 */
#include "platform/procfs/procfs_parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <map>
#include <string>
#include <tuple>

#include "ozu/fs/unique_fd.h"

namespace platform::procfs {
namespace {

using ::procfs::MapList;
using ::procfs::MapRecord;

std::string ProcEntry(uint32_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Takes the next blank-separated field off the front of `line`.
std::string_view NextField(std::string_view& line) {
    const auto begin = line.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        line = {};
        return {};
    }
    // The blanks before a field are dropped here, while those after it stay in line for the next
    // call, so runs of padding count as one separator.
    line.remove_prefix(begin);
    const auto end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

// The whole text must be a number that fits 64 bits; an empty text, a 0x prefix or trailing
// characters fail.
bool ParseHex(std::string_view text, uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseDecimal(std::string_view text, uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// path points into the parsed line and is valid only as long as the text behind it.
struct MapLine {
    uint64_t start = 0;
    uint32_t flags = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string_view path;
};

// Splits a line such as "00400000-00452000 r-xp 00000000 08:02 173521 /usr/bin/x": start is
// 0x400000, flags are read and execute, the device is 8:2 and the inode 173521. The fields are
// taken in the order of the declarations, each call shortening line.
bool ParseLine(std::string_view line, MapLine& out) {
    const std::string_view range = NextField(line), access = NextField(line), offset = NextField(line),
                           device = NextField(line), inode = NextField(line);
    const auto dash = range.find('-');
    const auto colon = device.find(':');
    uint64_t end = 0, ignored = 0, major = 0, minor = 0;
    // The separators are tested first: npos + 1 wraps to 0, and the part after the dash or colon
    // would then be the whole field. The end address and offset are parsed only to check their
    // form.
    if (dash == std::string_view::npos || colon == std::string_view::npos || access.size() != 4 ||
        !ParseHex(range.substr(0, dash), out.start) || !ParseHex(range.substr(dash + 1), end) ||
        !ParseHex(offset, ignored) || !ParseHex(device.substr(0, colon), major) ||
        !ParseHex(device.substr(colon + 1), minor) || !ParseDecimal(inode, out.inode))
        return false;
    out.flags = (access[0] == 'r' ? ::procfs::kMapRead : 0) | (access[1] == 'w' ? ::procfs::kMapWrite : 0) |
                (access[2] == 'x' ? ::procfs::kMapExecute : 0) |
                (access[3] == 's' ? ::procfs::kMapShared : 0);
    // maps prints major and minor in hex, so fd:01 becomes makedev(253, 1).
    out.device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    // The rest of the line is the path, not one more field, so a path with blanks stays whole.
    // Anonymous mappings leave it empty.
    const auto pathBegin = line.find_first_not_of(' ');
    out.path = pathBegin == std::string_view::npos ? std::string_view() : line.substr(pathBegin);
    return true;
}

}  // namespace

result_t ReadProcFile(const std::string& path, std::string& text) {
    const ozu::filesystem::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen())
        return ozu::ResultFromErrno(errno);
    text.clear();
    char chunk[8192];
    ssize_t read = 0;
    // Reads until end of file, since the size is not known beforehand. A call interrupted by a
    // signal is repeated; after another error text may hold the part read so far.
    while ((read = ::read(file.Get(), chunk, sizeof chunk)) != 0) {
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return ozu::ResultFromErrno(errno);
        text.append(chunk, static_cast<std::size_t>(read));
    }
    return ozu::sOk;
}

result_t ParseMaps(std::string_view text, MapList& maps) {
    MapList parsed;
    // The keys view paths inside text, whose characters outlive this map; only the records own
    // copies.
    std::map<std::tuple<uint64_t, uint64_t, std::string_view>, std::shared_ptr<MapRecord>> files;
    std::shared_ptr<MapRecord> last;  // of the previous mapping of a file
    while (!text.empty()) {
        const auto newline = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(std::min(newline + 1, text.size()));
        if (line.empty())
            continue;
        MapLine mapping;
        if (!ParseLine(line, mapping))
            return ozu::eInvalidArgument;
        // The text lists the mappings by address, those of one file mostly one after the other.
        const auto at = parsed.emplace_hint(parsed.end(), mapping.start, nullptr);
        // Saves the lookup in files when a line continues the file before it. An anonymous mapping
        // in between does not reset last, so the file's next line still matches.
        const bool sameFile = mapping.inode != 0 && last != nullptr && last->inode == mapping.inode &&
                              last->device == mapping.device && last->path == mapping.path;
        // An anonymous mapping uses its own slot in parsed, so it shares no record. A file's
        // mapping uses last or its slot in files, which is empty when the file is first seen.
        std::shared_ptr<MapRecord>& record = mapping.inode == 0 ? at->second
                                             : sameFile
                                                 ? last
                                                 : files[{mapping.device, mapping.inode, mapping.path}];
        if (!record) {
            record = std::make_shared<MapRecord>();
            record->path.assign(mapping.path);
            record->device = mapping.device;
            record->inode = mapping.inode;
        }
        // Flags add up over a file's mappings: lines with r--p, r-xp and rw-p leave one record
        // with read, write and execute, its mappings count raised by three.
        record->flags |= mapping.flags;
        if (mapping.inode != 0) {
            ++record->mappings;
            at->second = record;
            last = record;
        }
    }
    // Replaced only after the last line has parsed, so a malformed line leaves the caller's maps
    // unchanged.
    maps = std::move(parsed);
    return ozu::sOk;
}

result_t Parser::GetImagePath(uint32_t pid, ozu::types::string8_t& path) {
    const std::string link = ProcEntry(pid, "exe");
    // The link's text is the process's name for its executable in the mount namespace it sees; opening
    // the link gives the file it runs. The name is the process's executable for the service only when it
    // names that very file here: a process that sees another file at the name (a mount of its own over
    // a product path), or whose file is gone, has no path here.
    const ozu::filesystem::UniqueFd running(::open(link.c_str(), O_PATH | O_CLOEXEC));
    if (!running.IsOpen())
        return ozu::ResultFromErrno(errno);
    // One byte is held back for the terminator, which readlink does not write and stat needs.
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0)
        return ozu::ResultFromErrno(errno);
    target[length] = '\0';
    struct stat run = {}, named = {};
    // Device and inode together identify a file; an inode number alone may repeat on another file
    // system.
    const bool same = ::fstat(running.Get(), &run) == 0 && ::stat(target, &named) == 0 &&
                      run.st_dev == named.st_dev && run.st_ino == named.st_ino;
    if (!same)
        return ozu::eProhibited;
    path.assign(target, static_cast<std::size_t>(length));
    return ozu::sOk;
}

result_t Parser::GetMaps(uint32_t pid, ::procfs::MapList& maps) {
    std::string text;
    const result_t read = ReadProcFile(ProcEntry(pid, "maps"), text);
    return OZU_FAILED(read) ? read : ParseMaps(text, maps);
}

}  // namespace platform::procfs

namespace platform {

result_t CreateProcfsParser(::procfs::IParser** out) {
    ozu::objptr_t<procfs::Parser> parser;
    const result_t result = ozu::CreateInstance(static_cast<ozu::IServiceLocator*>(nullptr), parser.Ref());
    if (OZU_SUCCEEDED(result))
        *out = parser.Detach();
    return result;
}

}  // namespace platform
