/*
 * Describes a running process from its /proc entry: ids, name, command line and executable path.
 * The manager checks that the pid exists and hands out an object that holds just that pid. Nothing
 * more is read until that object is asked, so its answer shows the process as it is then, and
 * fails if the process has gone in between. The status text must parse, while a command line or
 * executable path that cannot be read does not make the answer a failure.
 */
#include "platform/process_manager/process_manager.h"

#include "ozu/text/convert.h"
#include "platform/procfs/procfs_parser.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

namespace platform::process_manager {
namespace {

std::string ProcEntry(uint32_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

ozu::types::string16_t ToUtf16(std::string_view text) {
    ozu::types::string16_t converted;
    ozu::text::Utf8ToUtf16({text.data(), text.data() + text.size()}, converted, 0);
    return converted;
}

// The value of a "Key:\tvalue" line of a status text; empty when the key is missing.
std::string_view Field(std::string_view text, std::string_view key) {
    // After a last line without a newline, at becomes size + 1, which ends the loop as well.
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        // The key must open the line and be followed directly by the colon, so Pid does not match
        // a PPid line.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            const std::string_view value = line.substr(key.size() + 1);
            const auto begin = value.find_first_not_of(" \t");
            return begin == std::string_view::npos ? std::string_view() : value.substr(begin);
        }
        at = end + 1;
    }
    return {};
}

// The `index`-th blank-separated number of a field's value.
bool NumberOf(std::string_view value, std::size_t index, uint32_t& number) {
    constexpr std::string_view kBlanks = " \t";
    for (std::size_t field = 0, at = 0;; ++field) {
        at = value.find_first_not_of(kBlanks, at);
        if (at == std::string_view::npos)
            return false;
        const auto end = std::min(value.find_first_of(kBlanks, at), value.size());
        if (field == index) {
            // The whole field must be digits that fit 32 bits: 12x, -1 and 4294967296 all fail.
            // For a Uid line with 1000 1001 1001 1001, index 1 gives 1001, the effective id.
            const auto [last, error] = std::from_chars(value.data() + at, value.data() + end, number);
            return error == std::errc() && last == value.data() + end;
        }
        at = end;
    }
}

}  // namespace

// A missing key gives an empty value, in which NumberOf finds no field, so an absent number fails
// like a malformed one. info is written only once all four numbers are known.
result_t ParseStatus(std::string_view text, qel::tools::ProcessInfo& info) {
    uint32_t pid = 0, parentPid = 0, uid = 0, gid = 0;
    // Uid and Gid list the real, effective, saved and file-system ids in that order.
    if (!NumberOf(Field(text, "Pid"), 0, pid) || !NumberOf(Field(text, "PPid"), 0, parentPid) ||
        !NumberOf(Field(text, "Uid"), 1, uid) || !NumberOf(Field(text, "Gid"), 1, gid))
        return ozu::eInvalidArgument;
    info.name = ToUtf16(Field(text, "Name"));
    info.pid = pid;
    info.parentPid = parentPid;
    info.uid = uid;
    info.gid = gid;
    return ozu::sOk;
}

result_t ProcessInformation::GetInformation(qel::tools::ProcessInfo& info) {
    try {
        std::string status;
        const result_t read = procfs::ReadProcFile(ProcEntry(m_pid, "status"), status);
        if (OZU_FAILED(read))
            return read;
        // Filled apart from info, so that a failure leaves the caller's structure as it was.
        qel::tools::ProcessInfo filled;
        const result_t parsed = ParseStatus(status, filled);
        if (OZU_FAILED(parsed))
            return parsed;
        // A kernel thread has neither an executable nor arguments.
        std::string commandLine;
        if (OZU_SUCCEEDED(procfs::ReadProcFile(ProcEntry(m_pid, "cmdline"), commandLine))) {
            // Each argument ends with a NUL. The trailing ones go first, so that ls NUL -l NUL
            // becomes "ls -l" without a blank at the end.
            while (!commandLine.empty() && commandLine.back() == '\0')
                commandLine.pop_back();
            std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
            filled.commandLine = ToUtf16(commandLine);
        }
        char target[4096];
        const std::string exe = ProcEntry(m_pid, "exe");
        // readlink adds no terminator, so the path is taken by its length; on -1 imagePath stays
        // as it was constructed.
        const ssize_t length = ::readlink(exe.c_str(), target, sizeof target);
        if (length > 0)
            filled.imagePath = ToUtf16(std::string_view(target, static_cast<std::size_t>(length)));
        info = std::move(filled);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t ProcessManager::GetInformation(uint32_t pid, IProcessInformation** process) {
    struct stat entry = {};
    const std::string directory = "/proc/" + std::to_string(pid);
    // Pid 0 names no process under /proc and is refused before the result of stat counts.
    if (pid == 0 || ::stat(directory.c_str(), &entry) != 0)
        return ozu::eFileNotFound;
    ozu::objptr_t<ProcessInformation> information;
    const result_t created =
        ozu::CreateInstance(static_cast<ozu::IServiceLocator*>(nullptr), information.Ref());
    if (OZU_FAILED(created))
        return created;
    // The factory takes no pid, so it must be set before the object reaches the caller.
    information->SetPid(pid);
    return ozu::QueryInterface(information.get(), process);
}

}  // namespace platform::process_manager

namespace platform {

// out is written only on success; Detach passes the reference on to the caller.
result_t CreateProcessManager(IProcessManager** out) {
    ozu::objptr_t<process_manager::ProcessManager> manager;
    const result_t result = ozu::CreateInstance(static_cast<ozu::IServiceLocator*>(nullptr), manager.Ref());
    if (OZU_SUCCEEDED(result))
        *out = manager.Detach();
    return result;
}

}  // namespace platform
