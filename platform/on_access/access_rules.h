#pragma once
// What the on-access scan's settings say of one open: whether the file lies in the scope (a used area
// with an absolute path, a name its masks match), is left out (an exclusion in use, an exclusion mask,
// the product's own data), or is opened by a program trusted there. The mounts to watch are those of
// the areas' roots and every mount below them but the kernel's pseudo file systems. Immutable once
// made; any thread may ask.

#include <string>
#include <string_view>
#include <vector>

#include "qel_common/settings/scan_settings.h"

namespace platform::on_access {

enum class Judgement {
    Scan,
    OutOfScope,  // in no used area, or in the product's own data
    Excluded,    // by an exclusion or an exclusion mask
    Trusted,     // opened by a program trusted for that path
};

// One line of the mount table.
struct Mount {
    std::string point;
    std::string type;
};

class AccessRules {
public:
    // skippedTrees: folders never scanned, wherever the scope puts them.
    AccessRules(const qel::settings::OASSettings& settings, std::vector<std::string> skippedTrees);

    // program: the executable of the opener, or empty when unknown; it matters only when
    // HasTrustedPrograms.
    Judgement Judge(std::string_view path, std::string_view program) const;
    // Whether the judgement of a path depends on the opening program.
    bool HasTrustedPrograms() const noexcept { return !m_trusted.empty(); }

    // The mount points to watch, out of the mount table, for the used areas with an absolute path.
    std::vector<std::string> WatchedMounts(const std::vector<Mount>& mounts) const;
    // The used areas that name a kind of storage rather than a path: not watched here.
    std::vector<std::string> UnwatchedAreas() const;

private:
    struct Area {
        std::string path;
        qel::settings::Masks masks;
    };
    struct Trusted {
        std::string program;
        std::string path;
        qel::settings::Masks masks;
    };

    std::vector<Area> m_areas;         // used, absolute
    std::vector<std::string> m_kinds;  // used, a kind of storage
    std::vector<Area> m_exclusions;    // in use
    qel::settings::Masks m_excludeMasks;
    std::vector<Trusted> m_trusted;
    std::vector<std::string> m_skippedTrees;
};

// True when path is folder or lies below it.
bool IsWithin(std::string_view path, std::string_view folder);

// The mounts of a /proc/<pid>/mountinfo text, their points unescaped.
std::vector<Mount> ParseMountInfo(std::string_view text);

// File systems that hold no files to scan (proc, sysfs, devices, control groups and the like).
bool IsPseudoFileSystem(std::string_view type);

}  // namespace platform::on_access
