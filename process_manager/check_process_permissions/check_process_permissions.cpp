#include "process_manager/check_process_permissions/check_process_permissions.h"

#include "ozu/rtl/sanitizers.h"
#include "ozu/trace/trace.h"
#include "qel_common/process_manager/procfs_parser.h"

#include <sys/stat.h>
#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace qel::process_manager {
namespace {

constexpr const char* kTraceSource = "process_manager/check_process_permissions";
constexpr mode_t kGroupOrOtherWrite = S_IWGRP | S_IWOTH;

// The expressions that the failed-check lines of the two steps name; administrators' tools look for them
// as they stand.
constexpr char kParserCheck[] = "ozu::GetInterface(sl, proc.Ref())";
constexpr char kMapsCheck[] = "proc->GetMaps(pid, procfsMaps)";

bool IsOwnedByRoot(const struct stat& info) {
    return info.st_uid == 0;
}

// Whether the object at `path` could only be replaced by root: owned by root (a link and its
// target both), not writable by group or others, and of the expected type.
bool PassesRules(const std::string& path, bool isMappedFile) {
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0 || !IsOwnedByRoot(info))
        return false;
    if (S_ISLNK(info.st_mode) && (::stat(path.c_str(), &info) != 0 || !IsOwnedByRoot(info)))
        return false;
    if ((info.st_mode & kGroupOrOtherWrite) != 0)
        return false;
    return isMappedFile ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
}

std::string Parent(const std::string& path) {
    const auto last = path.rfind('/');
    return last == 0 ? std::string("/") : path.substr(0, last);
}

// The first path, from the file upward, that fails the rules; none when all pass. A path that is
// empty or relative cannot be examined and fails as it is. Directories in `passed` passed already in
// this check, with everything above them; those that pass here are added.
std::optional<std::string> FirstOffendingPath(const std::string& file, std::set<std::string>& passed) {
    if (file.empty() || file.front() != '/')
        return file;
    std::string current = file;
    std::vector<std::string> walked;
    for (bool isMappedFile = true;; isMappedFile = false) {
        if (!isMappedFile && passed.contains(current))
            break;
        if (!PassesRules(current, isMappedFile))
            return current;
        if (!isMappedFile)
            walked.push_back(current);
        if (current == "/")
            break;
        current = Parent(current);
    }
    passed.insert(walked.begin(), walked.end());
    return std::nullopt;
}

// A ThreadSanitizer build of the service is tested with ThreadSanitizer builds of its clients, whose
// runtime maps one file of its own, read-only, over its shadow of their read-only data: "<temporary
// folder>/tsan.rodata.<pid>", removed as soon as it is made; it holds none of the program's code or
// data. Only such a build passes it over; every other deleted file, and this one in every other build,
// is refused.
bool IsThreadSanitizerShadowFile(const procfs::MapRecord& record, pid_t pid) {
    if constexpr (!ozu::build::kThreadSanitizer) {
        return false;
    }
    return record.flags == procfs::kMapRead &&
           record.path.ends_with("/tsan.rodata." + std::to_string(pid) + " (deleted)");
}

}  // namespace

void NormalizePath(std::string& path) {
    if (path.empty())
        return;
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> kept;
    std::size_t pending = 0;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto last = rest.rfind('/');
        const std::string_view component = last == std::string_view::npos ? rest : rest.substr(last + 1);
        rest = last == std::string_view::npos ? std::string_view() : rest.substr(0, last);
        if (component.empty() || component == ".")
            continue;
        if (component == "..")
            ++pending;
        else if (pending > 0)
            --pending;
        else
            kept.push_back(component);
    }
    std::string joined;
    for (auto component = kept.rbegin(); component != kept.rend(); ++component) {
        if (!joined.empty())
            joined += '/';
        joined += *component;
    }
    std::string normal;
    if (absolute)
        normal += '/';
    else
        for (; pending > 0; --pending)
            normal += "../";
    normal += joined;
    if (normal.empty())
        normal.push_back('.');
    path = std::move(normal);
}

result_t CheckProcessPermissionsByPid(ozu::IServiceLocator* locator, pid_t pid, std::string& offending) {
    if (locator == nullptr)
        return ozu::eInvalidArgument;
    ozu::objptr_t<ozu::ITracer> tracer;
    ozu::GetInterface(locator, tracer.Ref());
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug,
                       "result_t qel::process_manager::CheckProcessPermissionsByPid(ozu::IServiceLocator*, "
                       "pid_t, std::__cxx11::string&)");

    ozu::objptr_t<procfs::IParser> proc;
    result_t result = ozu::GetInterface(locator, proc.Ref());
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kTraceSource, 95, kParserCheck, result,
                                   "Cannot get procfs::IParser interface");
        return result;
    }
    procfs::MapList maps;
    result = proc->GetMaps(static_cast<uint32_t>(pid), maps);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kTraceSource, 99, kMapsCheck, result,
                                   "Cannot get peer process /procfs/<PID>/maps content");
        return result;
    }

    std::vector<std::string> failures;
    std::set<std::string> passedDirectories;
    bool examinedAny = false;
    for (const auto& [start, record] : maps) {
        if (!record || (record->flags & procfs::kMapAccessBits) == 0 || record->mappings == 0 ||
            IsThreadSanitizerShadowFile(*record, pid))
            continue;
        examinedAny = true;
        NormalizePath(record->path);
        if (auto failure = FirstOffendingPath(record->path, passedDirectories))
            failures.push_back(std::move(*failure));
        record->flags = 0;
    }
    // Nothing examined means nothing was shown to be safe: a process without mapped files (one
    // that has just exited, for one) is not admitted.
    if (!examinedAny)
        return ozu::eProhibited;
    if (failures.empty())
        return ozu::sOk;

    std::sort(failures.begin(), failures.end());
    failures.erase(std::unique(failures.begin(), failures.end()), failures.end());
    std::string joined = failures.front();
    for (auto failure = failures.begin() + 1; failure != failures.end(); ++failure) {
        joined += ';';
        joined += *failure;
    }
    offending = std::move(joined);
    return ozu::eProhibited;
}

}  // namespace qel::process_manager
