/*
 * Turns the on-access settings into plain lists once, in the constructor, and then answers from
 * them what to do with one path (Judge) and which mounts to watch (WatchedMounts, which takes what
 * ParseMountInfo yields). Both rest on IsWithin for folders; Judge adds MatchesAny for the file
 * name. Paths are compared as text: links and ".." are not resolved here.
 */
#include "platform/on_access/access_rules.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>

namespace platform::on_access {
namespace {

std::string_view NameOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An empty list matches every name, so an area without masks covers all its files. The name is
// copied because fnmatch needs a terminated string. With flags 0 a leading dot is not special:
// "*.txt" also matches ".txt".
bool MatchesAny(const qel::settings::Masks& masks, std::string_view name) {
    if (masks.empty()) {
        return true;
    }
    const std::string text(name);
    return std::any_of(masks.begin(), masks.end(), [&](const auto& mask) {
        return (mask.size() == 1 && mask.view() == "*") || ::fnmatch(mask.c_str(), text.c_str(), 0) == 0;
    });
}

std::string Trimmed(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    return std::string(folder);
}

// The octal escapes of the mount table (\040 for a blank) undone.
std::string Unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The last digit sits at i + 3, which must still be inside the field. For \040 the sum is
        // 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three octal digits after it is
        // copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + static_cast<long>(i) + 1, field.begin() + static_cast<long>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

bool IsWithin(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    if (!path.starts_with(folder)) {
        return false;
    }
    // A shared prefix is not enough: for folder "/home", "/home/a" has '/' at index 5 and is
    // inside, "/homework" has 'w' there and is not. The root needs its own test because its slash
    // is already part of the prefix. The size test comes first and keeps the index in range.
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

bool IsPseudoFileSystem(std::string_view type) {
    // Types are compared whole. tmpfs and overlay are not listed, so such mounts are watched.
    static constexpr std::array<std::string_view, 22> kTypes = {
        "proc",        "sysfs",    "devtmpfs",   "devpts", "cgroup",    "cgroup2", "securityfs", "debugfs",
        "tracefs",     "bpf",      "pstore",     "mqueue", "configfs",  "fusectl", "autofs",     "hugetlbfs",
        "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",   "selinuxfs", "ramfs"};
    return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

std::vector<Mount> ParseMountInfo(std::string_view text) {
    std::vector<Mount> mounts;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // id parent major:minor root point options [optional...] - type source super-options
        std::vector<std::string_view> fields;
        while (!line.empty()) {
            const auto blank = line.find(' ');
            fields.push_back(line.substr(0, blank));
            line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
        }
        // The number of optional fields varies, so the type is found from the "-" and not by a
        // fixed index. In "40 1 8:2 / /data rw shared:5 - ext4 /dev/sda2 rw" the point is field 4,
        // the dash field 7 and the type field 8. Lines without these parts are skipped.
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end()) {
            continue;
        }
        mounts.push_back({Unescaped(fields[4]), std::string(*(dash + 1))});
    }
    return mounts;
}

AccessRules::AccessRules(const qel::settings::OASSettings& settings, std::vector<std::string> skippedTrees)
    : m_skippedTrees(std::move(skippedTrees)) {
    const qel::settings::ScanScope& scope = settings.scope.scanScope;
    for (const auto& area : scope.areas) {
        if (!area.use) {
            continue;
        }
        if (area.path.view().starts_with("/")) {
            m_areas.push_back({Trimmed(area.path.view()), area.area_mask});
        } else {
            m_kinds.emplace_back(area.path.view());
        }
    }
    for (const auto& exclusion : scope.exclusions) {
        // An empty path is left out because IsWithin finds every absolute path inside an empty
        // folder, which would exclude files everywhere.
        if (exclusion.use && !exclusion.path.empty()) {
            m_exclusions.push_back({Trimmed(exclusion.path.view()), exclusion.area_mask});
        }
    }
    if (settings.scan.useExcludeMasks) {
        m_excludeMasks = settings.scan.excludeMasks;
    }
    for (const auto& trusted : settings.scope.trustedPrograms) {
        m_trusted.push_back({std::string(trusted.program.programPath.view()), Trimmed(trusted.path.view()),
                             trusted.area_mask});
    }
}

Judgement AccessRules::Judge(std::string_view path, std::string_view program) const {
    // The order of the tests decides: scope and skipped trees first, then exclusions, then trust.
    // A file that is both excluded and opened by a trusted program is therefore Excluded.
    const std::string_view name = NameOf(path);
    const bool inScope = std::any_of(m_areas.begin(), m_areas.end(), [&](const Area& area) {
        return IsWithin(path, area.path) && MatchesAny(area.masks, name);
    });
    if (!inScope || std::any_of(m_skippedTrees.begin(), m_skippedTrees.end(),
                                [&](const std::string& tree) { return IsWithin(path, tree); })) {
        return Judgement::OutOfScope;
    }
    const bool excluded = std::any_of(m_exclusions.begin(), m_exclusions.end(), [&](const Area& exclusion) {
        return IsWithin(path, exclusion.path) && MatchesAny(exclusion.masks, name);
    });
    // The emptiness test is needed because MatchesAny accepts every name for an empty list;
    // without it, having no exclusion masks would exclude every file.
    if (excluded || (!m_excludeMasks.empty() && MatchesAny(m_excludeMasks, name))) {
        return Judgement::Excluded;
    }
    const bool trusted =
        !program.empty() && std::any_of(m_trusted.begin(), m_trusted.end(), [&](const Trusted& t) {
            return t.program == program && IsWithin(path, t.path) && MatchesAny(t.masks, name);
        });
    return trusted ? Judgement::Trusted : Judgement::Scan;
}

std::vector<std::string> AccessRules::WatchedMounts(const std::vector<Mount>& mounts) const {
    std::vector<std::string> watched;
    const auto add = [&](const std::string& point) {
        if (std::find(watched.begin(), watched.end(), point) == watched.end()) {
            watched.push_back(point);
        }
    };
    for (const Area& area : m_areas) {
        // The mount that holds the area's root: the longest mount point it lies within.
        const Mount* holder = nullptr;
        // With mounts "/", "/home" and "/home/data", an area "/home/ann" is held by "/home", the
        // longest point containing it. On equal length the later line wins, so of two mounts at
        // one point the last listed is taken.
        for (const Mount& mount : mounts) {
            if (IsWithin(area.path, mount.point) &&
                (holder == nullptr || mount.point.size() >= holder->point.size())) {
                holder = &mount;
            }
        }
        // The type is tested after the holder is chosen, so an area inside /proc does not fall
        // back to watching "/".
        if (holder != nullptr && !IsPseudoFileSystem(holder->type)) {
            add(holder->point);
        }
        // Adds the mounts at or below the area, which an open under it may reach. For an area
        // "/home" this finds "/home" again, and add drops the duplicate.
        for (const Mount& mount : mounts) {
            if (IsWithin(mount.point, area.path) && !IsPseudoFileSystem(mount.type)) {
                add(mount.point);
            }
        }
    }
    return watched;
}

std::vector<std::string> AccessRules::UnwatchedAreas() const {
    return m_kinds;
}

}  // namespace platform::on_access
