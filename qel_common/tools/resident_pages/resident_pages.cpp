/*
 * Returns resident memory to the system in two steps: the allocator's free pages first, then clean
 * file pages found by walking the smaps text. The walk gathers one mapping at a time from its
 * header and the counter lines below it, and decides on it when the next header or the end of the
 * text arrives. A mapping that could hold data of the process's own is skipped, because dropping
 * its pages would lose that data.
 */
#include "qel_common/tools/resident_pages/resident_pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace qel::tools {
namespace {

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool readOnlyFile = false;  // no write access, and a file (path) behind it
    std::size_t rssKb = 0;
    std::size_t privateKb = 0;  // Anonymous: pages of the mapping's own, written once
    bool counted = false;       // its Rss and Anonymous lines were read
};

// Consumes the line and its newline from text, so the caller's loop always advances; a last line
// without a newline is returned whole and leaves text empty.
std::string_view NextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// Text that does not parse gives 0, so a malformed address range ends up empty or reversed, or is
// tried as it stands.
std::uintptr_t Hex(std::string_view text) {
    std::uintptr_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

// Takes the first run of digits: "Rss:     132 kB" gives 132, and a line without digits gives 0.
std::size_t Kilobytes(std::string_view line) {
    const std::size_t digits = line.find_first_of("0123456789");
    std::size_t value = 0;
    if (digits != std::string_view::npos) {
        std::from_chars(line.data() + digits, line.data() + line.size(), value);
    }
    return value;
}

// "start-end perms offset device inode [path]"
Mapping ParseHeader(std::string_view line) {
    Mapping mapping;
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) {
        return mapping;
    }
    mapping.start = Hex(line.substr(0, dash));
    mapping.end = Hex(line.substr(dash + 1, space - dash - 1));
    const std::string_view perms = line.substr(space + 1, 4);
    const std::size_t path = line.find('/');
    // For "r-xp", index 1 is the write flag and index 3 marks a private mapping. Names such as
    // "[heap]" have no slash and so do not count as files.
    mapping.readOnlyFile = perms.size() == 4 && perms[1] == '-' && perms[3] == 'p' &&
                           path != std::string_view::npos &&
                           line.find(" (deleted)") == std::string_view::npos;
    return mapping;
}

// A header such as "7f00-7f10 r--p 00000000 08:01" has its dash before the first space and its
// first colon after it; "Rss: 132 kB" has no dash.
bool IsHeader(std::string_view line) {
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    return dash != std::string_view::npos && space != std::string_view::npos && dash < space &&
           line.find(':') > space;
}

}  // namespace

ReleasedPages ReleaseReadOnlyFilePages(std::string_view smaps) {
    ReleasedPages released;
    const auto release = [&released](const Mapping& mapping) {
        // MADV_DONTNEED discards a private mapping's modified pages, so one anonymous kilobyte is
        // enough to keep the mapping.
        if (!mapping.readOnlyFile || !mapping.counted || mapping.privateKb != 0 || mapping.rssKb == 0 ||
            mapping.end <= mapping.start) {
            return;
        }
        if (::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) ==
            0) {
            ++released.mappings;
            released.residentKb += mapping.rssKb;
        }
    };
    Mapping current;
    bool rss = false;
    bool anonymous = false;
    while (!smaps.empty()) {
        const std::string_view line = NextLine(smaps);
        if (IsHeader(line)) {
            release(current);
            current = ParseHeader(line);
            rss = anonymous = false;
        } else if (line.rfind("Rss:", 0) == 0) {
            current.rssKb = Kilobytes(line);
            rss = true;
        } else if (line.rfind("Anonymous:", 0) == 0) {
            current.privateKb = Kilobytes(line);
            anonymous = true;
        }
        // Both lines must have been seen, or a missing Anonymous line would pass for zero private
        // pages.
        current.counted = rss && anonymous;
    }
    // No header follows the last mapping, so it is decided here; for empty text this is the
    // default Mapping, which is refused.
    release(current);
    return released;
}

ReleasedPages ReleaseUnusedPages() {
    ::malloc_trim(0);
    std::ifstream file("/proc/self/smaps");
    const std::string smaps((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ReleaseReadOnlyFilePages(smaps);
}

void LimitHeapArenas() {
    ::mallopt(M_ARENA_MAX, kHeapArenas);
}

}  // namespace qel::tools
