/*
 * Builds the per-process prefix of trace file names and trims a series of such files to a maximum
 * count. The clean-up sorts matching files by time and name, works out the surplus, then deletes
 * from the future-dated ones first and from the oldest next.
 */
#include "qel_common/tools/trace_files/trace_files.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>

#include "ozu/exceptions/manage_exception.h"

namespace qel::tools {

namespace fs = std::filesystem;

std::string MakeProcessUniqueName(const std::string& name) {
    return name + "." + std::to_string(getpid()) + ".";
}

result_t RemoveOldTraceFiles(const ozu::types::string8_t& folder, const std::string& name, unsigned maxFiles,
                             const std::string& inUse) {
    try {
        const std::regex pattern("^" + name + "\\.([0-9]+)\\.(.*)\\.log$", std::regex::ECMAScript);
        // Whole seconds would tie a rotated file with the one that replaced it in the same second.
        using Stamp = std::pair<std::int64_t, std::string>;  // nanoseconds since the epoch, file name
        // The name in the key keeps files with equal times apart; with the time alone the second
        // would be lost from the count.
        std::map<Stamp, fs::path> candidates;
        bool inUseFound = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(folder.c_str()))) {
            const std::string file = entry.path().filename().string();
            struct stat info {};
            // lstat does not follow links, so a symbolic link fails the regular file test. A file
            // that vanishes after being listed is skipped as well.
            if (!std::regex_match(file, pattern) || ::lstat(entry.path().c_str(), &info) != 0 ||
                !S_ISREG(info.st_mode)) {
                continue;
            }
            if (file == inUse) {
                inUseFound = true;
                continue;
            }
            const std::int64_t modified =
                std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
            candidates.emplace(Stamp{modified, file}, entry.path());
        }
        const std::size_t kept = inUseFound ? 1 : 0;
        // With maxFiles 5, six candidates and the file in use, 6 + 1 - 5 gives 2. The comparison
        // comes first because the unsigned subtraction would wrap, and the cap matters for
        // maxFiles 0, where 7 would exceed the six removable files.
        std::size_t surplus = maxFiles >= candidates.size() + kept
                                  ? 0
                                  : std::min(candidates.size() + kept - maxFiles, candidates.size());
        if (surplus == 0) {
            return ozu::sFalse;
        }
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Strings compare bytes as unsigned, so the name 0xff sorts after ordinary names and files
        // stamped exactly now do not count as future.
        const auto future = candidates.upper_bound(
            Stamp{std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec, std::string(1, '\xff')});
        for (auto it = future; it != candidates.end() && surplus > 0; ++it, --surplus) {
            fs::remove(it->second);
        }
        // Only the surplus left by the first loop is taken here, stopping where that loop began.
        for (auto it = candidates.begin(); it != future && surplus > 0; ++it, --surplus) {
            fs::remove(it->second);
        }
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace qel::tools
