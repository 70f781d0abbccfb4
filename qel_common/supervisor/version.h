#pragma once
// qel::supervisor::Version, the launcher's four-part product version, with its reading from the dotted
// text form; and the unescaping of line breaks written as backslash-n in one-line texts. Plain values
// and pure functions: any thread.

#include <compare>
#include <cstdint>
#include <string>

namespace qel::supervisor {

// major.minor.patch.build. The parts are held least significant first; versions order by major, then
// minor, patch and build, each compared as a signed number.
struct Version {
    Version(std::int32_t major, std::int32_t minor, std::int32_t patch, std::int32_t build)
        : build{build}, patch{patch}, minor{minor}, major{major} {}

    std::int32_t build;
    std::int32_t patch;
    std::int32_t minor;
    std::int32_t major;

    friend bool operator==(const Version&, const Version&) = default;
    friend std::strong_ordering operator<=>(const Version& a, const Version& b) {
        if (const auto order = a.major <=> b.major; order != 0)
            return order;
        if (const auto order = a.minor <=> b.minor; order != 0)
            return order;
        if (const auto order = a.patch <=> b.patch; order != 0)
            return order;
        return a.build <=> b.build;
    }
};

}  // namespace qel::supervisor

namespace qel::tools {

// The text split at every "." (empty pieces kept); the first four pieces give major, minor, patch
// and build as std::stoi reads them (leading blanks, a sign, trailing rubbish allowed). A missing
// piece, or one that does not read as a 32-bit number, gives 0; pieces after the fourth are not
// looked at. Never fails on its text.
supervisor::Version ParseVersion(const std::string& text);

// The text with every backslash that is followed by "n" and that pair replaced by a line feed; each
// match starts after the previous one, so "\\\\n" gives a backslash and a line feed.
std::string UnescapeNewlines(const std::string& text);

}  // namespace qel::tools
