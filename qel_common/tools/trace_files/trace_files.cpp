#include "qel_common/tools/trace_files/trace_files.h"

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <ctime>
#include <map>
#include <regex>

#include "ozu/exceptions/manage_exception.h"

namespace qel::tools {

namespace fs = boost::filesystem;

std::string MakeProcessUniqueName(const std::string& name) {
    return name + "." + std::to_string(getpid()) + ".";
}

result_t RemoveOldTraceFiles(const ozu::types::string8_t& folder, const std::string& name,
                             unsigned maxFiles) {
    try {
        const std::regex pattern("^" + name + "\\.([0-9]+)\\.(.*)\\.log$", std::regex::ECMAScript);
        // By last-write time; equal times keep the listing's order.
        std::multimap<std::time_t, fs::path> candidates;
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(folder.c_str()))) {
            if (fs::is_regular_file(entry.status()) &&
                std::regex_match(entry.path().filename().string(), pattern)) {
                candidates.emplace(fs::last_write_time(entry.path()), entry.path());
            }
        }
        if (maxFiles >= candidates.size()) {
            return ozu::sFalse;
        }
        size_t surplus = candidates.size() - maxFiles;
        const auto future = candidates.upper_bound(std::time(nullptr));
        for (auto it = future; it != candidates.end() && surplus > 0; ++it, --surplus) {
            fs::remove(it->second);
        }
        for (auto it = candidates.begin(); it != future && surplus > 0; ++it, --surplus) {
            fs::remove(it->second);
        }
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace qel::tools
