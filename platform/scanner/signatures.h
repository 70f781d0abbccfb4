#pragma once
// What the engine detects: the industry-standard anti-malware test file, and the signatures of the lists
// in the bases folder (format in doc/signature_list.md). A list is read only when it is a regular file
// owned by root and writable by nobody else. Immutable once loaded; any thread may match against it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "install/install_paths.h"
#include "ozu/trace/trace.h"

namespace platform::scanner {

inline constexpr auto& kDefaultBasesFolder = qel::install::kBasesDirectory;

struct Signature {
    std::string threatName;
    std::uint32_t detectType = 0;  // qel::types::DetectType
    std::uint32_t engineType = 0;  // the engine's threat type code of that detect type
    std::uint64_t offset = 0;
    std::string bytes;
};

// The limits of a list: larger files, longer patterns or later offsets make the line or file refused.
inline constexpr std::uint64_t kMaxListSize = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxPatternSize = 1024;
inline constexpr std::uint64_t kMaxSignatureOffset = 1024 * 1024;

// The threat name and detect type of the test file.
inline constexpr char kTestFileThreatName[] = "Anti-Malware-Test-File";

// What one reading of a folder of lists found: the lists and signatures added, and the lists left out
// because they failed their checks.
struct LoadedLists {
    std::uint32_t lists = 0;
    std::uint32_t signatures = 0;
    std::uint32_t rejected = 0;
};

class Signatures {
public:
    // Only the test file.
    Signatures();

    // Adds the signatures of every "*.sig" list in folder, in name order. A list that is not safe to
    // read, cannot be read or has no valid header is traced and left out; a bad line is traced and left
    // out. A missing folder adds nothing.
    LoadedLists LoadFolder(const std::string& folder, ozu::ITracer* tracer);
    // Adds the signatures of one list's text; false when its header is not valid. Bad lines are traced.
    bool AddList(std::string_view text, const std::string& source, ozu::ITracer* tracer);

    // When the newest list that LoadFolder read was last changed, in seconds since 1970-01-01 UTC; 0
    // when no list was read.
    std::int64_t ReleaseTime() const noexcept { return m_releaseTime; }

    // The bytes from the start of an object that a match needs.
    std::size_t PrefixSize() const noexcept { return m_prefixSize; }
    // The first signature that the object matches, given its first bytes (at least PrefixSize() of them
    // unless whole says that they are the whole object); null for a clean object.
    const Signature* Match(std::span<const char> prefix, bool whole) const noexcept;

private:
    Signature m_testFile;
    std::vector<Signature> m_signatures;
    std::size_t m_prefixSize;
    std::int64_t m_releaseTime = 0;
};

// The test file's 68 bytes. They are kept in two parts in the sources, so that no file of ours holds
// them whole where another scanner would look.
std::string TestFileText();

}  // namespace platform::scanner
