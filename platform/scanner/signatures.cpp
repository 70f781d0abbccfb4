/*
 * Turns text lists of byte patterns into an ordered table and finds the first entry that an
 * object's leading bytes match. LoadFolder collects the list names, sorts them, has ReadList vet
 * and read each file, and passes the text to AddList, which hands each line after the header to
 * ParseLine. Loading also raises m_prefixSize, which tells a caller how many bytes Match needs.
 * Match returns pointers into the table, so lists have to be loaded before matching starts: a
 * later push_back could move the entries.
 */
#include "platform/scanner/signatures.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "ozu/fs/unique_fd.h"
#include "ozu/text/hex_digit.h"
#include "qel_common/types/enums.h"

namespace platform::scanner {
namespace {

using ozu::filesystem::UniqueFd;
using qel::types::DetectType;

constexpr char kTestFileHead[] = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
constexpr char kTestFileTail[] = "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
// The test file may be followed by white space up to this size.
constexpr std::uint64_t kTestFileMaxSize = 128;

// Compared with the whole line, so an extra blank before or after it makes the list refused.
constexpr char kListHeader[] = "vorn-signatures 1";
constexpr std::string_view kListSuffix = ".sig";

// The detect types a signature may name, with the engine's threat type code of each.
struct TypeName {
    std::string_view name;
    std::uint32_t detectType;
    std::uint32_t engineType;
};
// Names are compared exactly, case included; a line naming another type is left out.
constexpr TypeName kTypeNames[] = {
    {"Malware", DetectType::Malware, 0},
    {"Virware", DetectType::Virware, 1},
    {"Trojware", DetectType::Trojware, 2},
    {"Adware", DetectType::Adware, 4},
    {"Pornware", DetectType::Pornware, 5},
    {"Other", DetectType::Other, 6},
    {"SuspiciousPackedFiles", DetectType::SuspiciousPackedFiles, 7},
};

bool IsTestFilePadding(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a';
}

// The fields of a line, split at blanks and tabs.
std::vector<std::string_view> Fields(std::string_view line) {
    // The views point into line, so they are valid only while its text is; ParseLine copies what
    // it keeps.
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) {
            break;
        }
        // find_first_of gives npos for the last field, and min turns that into the end of the
        // line. For "A  B" the fields are [0,1) and [3,4), so a run of blanks yields no empty
        // field.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

// A signature line; false with the reason for a line that is not one.
bool ParseLine(std::string_view line, Signature& signature, const char*& reason) {
    // The order is threat name, detect type, decimal offset, hex pattern. As blanks separate
    // fields, a threat name cannot contain one. On failure the signature may be partly filled, and
    // AddList drops it.
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() != 4) {
        reason = "four fields expected";
        return false;
    }
    signature.threatName = std::string(fields[0]);
    const auto type = std::find_if(std::begin(kTypeNames), std::end(kTypeNames),
                                   [&](const TypeName& known) { return known.name == fields[1]; });
    if (type == std::end(kTypeNames)) {
        reason = "unknown detect type";
        return false;
    }
    signature.detectType = type->detectType;
    signature.engineType = type->engineType;
    const auto [end, error] =
        std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), signature.offset);
    // from_chars stops at the first character that is no digit, so the end check refuses "12x",
    // where it parsed 12 and stopped at x. A number too large for 64 bits comes back as an error.
    // The upper limit also keeps offset plus pattern size, added in AddList and Match, from
    // overflowing.
    if (error != std::errc() || end != fields[2].data() + fields[2].size() ||
        signature.offset > kMaxSignatureOffset) {
        reason = "bad offset";
        return false;
    }
    const std::string_view hex = fields[3];
    // Two digits make a byte, so an odd count is refused, and the size limit applies to bytes:
    // 1024 bytes are 2048 digits. An empty pattern would match every object long enough to reach
    // its offset.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxPatternSize) {
        reason = "bad byte pattern";
        return false;
    }
    signature.bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = ozu::text::HexDigitValue(hex[i]);
        const int low = ozu::text::HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            reason = "bad byte pattern";
            return false;
        }
        // The first digit is the high half: "41" gives 4 * 16 + 1 = 65, the letter A.
        signature.bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// The whole list when it is safe to read: a regular file, not a link, owned by root and writable by
// nobody else; false otherwise, with the reason.
bool ReadList(int folder, const char* name, std::string& text, std::int64_t& modified, const char*& reason) {
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a named pipe in the folder
    // from blocking the load until a writer appears. The checks below use fstat on this
    // descriptor, not the name, so they hold for the very file that is read even if the entry is
    // replaced meanwhile.
    const UniqueFd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen()) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool read = false;
    if (::fstat(fd.Get(), &info) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
    } else if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = "not owned by root or writable by others";
    } else if (static_cast<std::uint64_t>(info.st_size) > kMaxListSize) {
        reason = "too large";
    } else {
        modified = info.st_mtim.tv_sec;
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // A read may return fewer bytes than asked for or be interrupted by a signal, so it is
        // repeated until the size seen by fstat is reached. Bytes appended after that are not
        // read.
        while (done < text.size()) {
            const ssize_t got = ::read(fd.Get(), text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        // The file may have shrunk since fstat; this cuts off the zero bytes that the first resize
        // left behind the data.
        text.resize(done);
        read = true;
    }
    return read;
}

}  // namespace

std::string TestFileText() {
    return std::string(kTestFileHead) + kTestFileTail;
}

// The prefix starts at the test file's size limit rather than its 68 bytes, so that an object of
// up to 128 bytes can be seen with all its padding even when no list is loaded.
Signatures::Signatures() : m_prefixSize(kTestFileMaxSize) {
    m_testFile.threatName = kTestFileThreatName;
    m_testFile.detectType = DetectType::Virware;
    m_testFile.engineType = 1;
    m_testFile.bytes = TestFileText();
}

bool Signatures::AddList(std::string_view text, const std::string& source, ozu::ITracer* tracer) {
    std::size_t lineNumber = 0;
    bool header = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; end is then the size of text, and removing end + 1
        // characters would be undefined.
        text.remove_prefix(std::min(end + 1, text.size()));
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') {
            continue;
        }
        // Blank lines and # lines may precede the header. As nothing is stored before it is found,
        // a refused list leaves the table as it was.
        if (!header) {
            if (line != kListHeader) {
                OZU_TRACE(tracer, ozu::eTraceError, "Signature list " << source << " has no valid header");
                return false;
            }
            header = true;
            continue;
        }
        Signature signature;
        const char* reason = "";
        if (!ParseLine(line, signature, reason)) {
            OZU_TRACE(tracer, ozu::eTraceError,
                      "Signature list " << source << ", line " << lineNumber << " left out: " << reason);
            continue;
        }
        // The prefix has to reach the end of the furthest pattern: 4 bytes at offset 200 need 204.
        // A smaller value would hide that signature from Match.
        m_prefixSize = std::max<std::size_t>(m_prefixSize, signature.offset + signature.bytes.size());
        m_signatures.push_back(std::move(signature));
    }
    if (!header) {
        OZU_TRACE(tracer, ozu::eTraceError, "Signature list " << source << " has no valid header");
    }
    return header;
}

LoadedLists Signatures::LoadFolder(const std::string& folder, ozu::ITracer* tracer) {
    LoadedLists loaded;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return loaded;
    }
    DIR* directory = ::fdopendir(fd.Get());
    if (directory == nullptr) {
        return loaded;
    }
    // Released only after fdopendir succeeded: from here closedir closes the descriptor, while on
    // the failure path above it still belongs to fd.
    fd.Release();  // the stream's now
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (name.size() > kListSuffix.size() && name.ends_with(kListSuffix)) {
            names.emplace_back(name);
        }
    }
    // readdir gives no defined order. Match returns the first hit, so sorting makes the verdict
    // for an object that fits several lists the same on every load.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string text;
        std::int64_t modified = 0;
        const char* reason = "";
        const std::string source = folder + (folder.ends_with('/') ? "" : "/") + name;
        if (!ReadList(::dirfd(directory), name.c_str(), text, modified, reason)) {
            OZU_TRACE(tracer, ozu::eTraceError, "Signature list " << source << " not read: " << reason);
            ++loaded.rejected;
            continue;
        }
        // Signatures of earlier lists are already in the table, so the difference counts just this
        // list's. A list with a valid header but no usable line still counts as read, with 0
        // signatures.
        const std::size_t before = m_signatures.size();
        if (AddList(text, source, tracer)) {
            OZU_TRACE(tracer, ozu::eTraceInfo, "Signature list " << source << " read");
            m_releaseTime = std::max(m_releaseTime, modified);
            ++loaded.lists;
            loaded.signatures += static_cast<std::uint32_t>(m_signatures.size() - before);
        } else {
            ++loaded.rejected;
        }
    }
    ::closedir(directory);
    return loaded;
}

const Signature* Signatures::Match(std::span<const char> prefix, bool whole) const noexcept {
    const std::string_view bytes(prefix.data(), prefix.size());
    const std::string_view test = m_testFile.bytes;
    // The test file is recognised only when the whole object is at hand, since other content could
    // follow a partial prefix. After its 68 bytes up to 60 bytes of padding fit in the limit of
    // 128. It is tried first and so wins over a list signature that matches too.
    if (whole && bytes.size() <= kTestFileMaxSize && bytes.starts_with(test) &&
        std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(test.size()), bytes.end(),
                    IsTestFilePadding)) {
        return &m_testFile;
    }
    for (const Signature& signature : m_signatures) {
        // The bounds check has to come before compare, which throws when the offset lies beyond
        // the data; in this noexcept function that would end the process. A pattern reaching past
        // the given bytes is no match.
        if (signature.offset + signature.bytes.size() <= bytes.size() &&
            bytes.compare(signature.offset, signature.bytes.size(), signature.bytes) == 0) {
            return &signature;
        }
    }
    return nullptr;
}

}  // namespace platform::scanner
