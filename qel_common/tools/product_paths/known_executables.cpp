/*
 * Recognises executables by file identity instead of by path text, and uses that to signal the
 * administration agent. Each named check compares the given path with one or more fixed locations
 * through IsSameFile, and IsProductClientExecutable combines them. ReloadAdminAgent feeds the same
 * check with the /proc link of the process named in the pid file, after taking a descriptor of
 * that process, and sends the signal through the descriptor.
 */
#include "qel_common/tools/product_paths/known_executables.h"

#include "ozu/fs/unique_fd.h"
#include "qel_common/tools/long_path/long_path.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <initializer_list>
#include <string>

namespace qel::tools {
namespace {

bool MatchesAny(const ozu::types::string8_t& path,
                std::initializer_list<const ozu::types::string8_t*> executables) {
    for (const ozu::types::string8_t* executable : executables)
        if (IsSameFile(path, *executable))
            return true;
    return false;
}

}  // namespace

bool IsSameFile(const ozu::types::string8_t& first, const ozu::types::string8_t& second) {
    struct stat one = {}, other = {};
    if (Stat(first, one) != 0 || Stat(second, other) != 0)
        return false;
    // Inode numbers are unique only within one device, so both fields must agree. A hard link to
    // the same file matches, while a copy with equal content does not.
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool IsServiceExecutable(const ozu::types::string8_t& path) {
    // Built once, on the first call; the language makes that initialisation safe when several
    // threads arrive together.
    static const ozu::types::string8_t executable(kServiceExecutable.c_str());
    return IsSameFile(path, executable);
}

bool IsControlToolExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t executable(kControlToolExecutable.c_str());
    return IsSameFile(path, executable);
}

bool IsGuiExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t executable(kGuiExecutable.c_str());
    return IsSameFile(path, executable);
}

bool IsEndpointAgentExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t executable(kEndpointAgentExecutable.c_str());
    return IsSameFile(path, executable);
}

bool IsShellCompanionExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t shell(kShellCompanionExecutable.c_str());
    static const ozu::types::string8_t categoryChecker(kShellCategoryChecker.c_str());
    static const ozu::types::string8_t interpreterTest(kShellInterpreterTest.c_str());
    return MatchesAny(path, {&shell, &categoryChecker, &interpreterTest});
}

bool IsAdminAgentExecutable(const ozu::types::string8_t& path) {
    static const ozu::types::string8_t executable(kAdminAgentExecutable.c_str());
    return IsSameFile(path, executable);
}

bool IsProductClientExecutable(const ozu::types::string8_t& path) {
    // Stops at the first match, and every check examines the path again: a path that matches none
    // goes through eight comparisons.
    return IsServiceExecutable(path) || IsControlToolExecutable(path) || IsGuiExecutable(path) ||
           IsEndpointAgentExecutable(path) || IsShellCompanionExecutable(path) ||
           IsAdminAgentExecutable(path);
}

result_t ReloadAdminAgent(const ProductLocations& where) {
    std::ifstream pidFile(where.adminAgentPidFile, std::ios::binary);
    if (!pidFile)
        return ozu::eFileNotFound;
    pid_t pid = 0;
    // Takes the leading number, so "1234" followed by a newline gives 1234; text without a number,
    // or one too large for pid_t, fails.
    if (!(pidFile >> pid))
        return ozu::eFail;
    // The pid file may be stale or written by someone else: only a process that runs the agent
    // is signalled, and never a process group.
    if (pid <= 1)
        return ozu::eFail;
    // Holding the process by a descriptor first means a pid reused after the check below cannot
    // receive the signal.
    const ozu::filesystem::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process.IsOpen())
        return ozu::eFail;
    // This link leads to the file the process is running, so the comparison by inode works on it
    // directly.
    const std::string executable = "/proc/" + std::to_string(pid) + "/exe";
    const bool isAgent = IsAdminAgentExecutable(ozu::types::string8_t(executable.data(), executable.size()));
    // -1 stands for a signal not sent, so a wrong executable and a failed send end in the same
    // result.
    const int sent =
        isAgent ? static_cast<int>(::syscall(SYS_pidfd_send_signal, process.Get(), SIGHUP, nullptr, 0)) : -1;
    return sent == 0 ? ozu::sOk : ozu::eFail;
}

}  // namespace qel::tools
