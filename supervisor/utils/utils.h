#pragma once
// How the launcher runs other programs and judges their outcome, and its small process, path and
// file utilities: finding a program, whether process 1 is systemd, the executable of a process, path
// containment, whole files, the PCID file, GUID lists in ini trees, the administration agent's
// connector reload and the text of a version. Every step is written to the launcher log.
//
// Free functions for the launcher's one thread; only IsSystemd keeps state (its answer, computed once
// even under concurrent first calls).

#include <sys/types.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/assert/source_location.hpp>
#include <boost/current_function.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/throw_exception.hpp>

#include "ozu/guid/guid.h"
#include "ozu/rtl/result.h"
#include "qel_common/supervisor/version.h"

// Throws `error` with the throwing function, the launcher source `source` (such as
// "supervisor/utils") and the line attached, the way every launcher error is thrown.
#define QEL_SUPERVISOR_THROW(source, error) \
    ::boost::throw_exception(error, ::boost::source_location(source, __LINE__, BOOST_CURRENT_FUNCTION))

namespace qel::supervisor {

// The launcher's path: "a" / "b" puts one "/" between them only where neither side brings one.
using Path = boost::filesystem::path;

// A system error of the error number `error` with the text `what`.
std::system_error SystemError(int error, const std::string& what);

// The outcome of one command.
struct CmdResult {
    // The exit status when the command ended by itself; 1 when it could not be started, could not be
    // waited for or was ended by a signal.
    std::int32_t exitCode = 1;
    // The words of the command joined with one blank, unquoted.
    std::string command;

    // Throws std::runtime_error "Cmd: <command> failed with exit code <exitCode>" unless exitCode is 0.
    void Check() const;
    // Logs the text Check would throw, when it would; never throws.
    const CmdResult& LogFailure() const;
};

// Runs a command and waits for it, without a time limit, and logs "Running <command line> ...".
// One word is a command line: split at blanks outside double quotes, a word's enclosing quotes
// dropped and \" inside a word read as a quote. Two or more words are the program and its arguments
// as they stand. A program word without "/" is looked up only in /usr/sbin, /usr/bin, /bin and /sbin,
// never through PATH or the working directory. The child has the launcher's environment, working
// directory and standard input, SIGCHLD at its default and no descriptor above 2; its standard
// output and error are the launcher's, or one pipe copied into `sink` as it arrives (flushed at the
// end). A command that cannot start or is ended by a signal is logged ("Cmd: %1% failed. Reason:
// %2%", "Cmd: %1% failed by signal %2%"); an exit status is only returned. Throws only what the
// sink throws.
CmdResult RunCmd(const std::vector<std::string>& words, std::ostream* sink);

namespace detail {
template <class T>
concept CommandWord = (std::convertible_to<const T&, std::string_view> && !std::same_as<T, std::nullptr_t>) ||
                      std::same_as<T, Path>;
template <CommandWord T>
std::string WordText(const T& word) {
    if constexpr (std::same_as<T, Path>)
        return word.string();
    else
        return std::string(std::string_view(word));
}
}  // namespace detail

// The words one by one (texts or paths), with the output into `sink`.
template <detail::CommandWord... Words>
CmdResult RunCmd(std::ostream* sink, const Words&... words) {
    return RunCmd(std::vector<std::string>{detail::WordText(words)...}, sink);
}
// The words one by one, the output to the launcher's own.
template <detail::CommandWord First, detail::CommandWord... Words>
CmdResult RunCmd(const First& first, const Words&... words) {
    return RunCmd(std::vector<std::string>{detail::WordText(first), detail::WordText(words)...}, nullptr);
}

// `name` itself when it begins with "/"; else the first of /usr/sbin, /usr/bin, /bin and /sbin that
// holds it as a regular file the launcher may execute. Throws std::runtime_error "<name> not found".
Path ResolvePath(const char* name);

// Whether the executable of process 1 has "systemd" in its path. The answer is read once and kept;
// when /proc/1/exe cannot be read, the filesystem error is thrown and the next call tries again.
bool IsSystemd();

// The executable of process `pid` from /proc: no error and its path in `target`, or the error of
// reading the link and `target` empty.
std::error_code GetProcessExecutable(pid_t pid, std::string& target);

// Whether `path` lies at or below `base`, element by element; a base that ends in "/" covers what lies
// below it but not the folder itself written without the "/".
bool IsSubPath(const Path& path, const Path& base);

// The whole file in `content`; when it cannot be opened or read, that error and `content` untouched.
std::error_code ReadFile(const Path& path, std::string& content);

// The installation identifier from a PCID file holding one GUID, white space around it allowed: 0, or
// 0x8000004B after logging "File with PCID not found: %1%" or "Bad PCID format: %1%, from file: %2%".
// A status query that fails for another reason than a missing file throws the filesystem error.
result_t ReadPcid(const Path& file, ozu::guid_t& pcid);

using GuidSet = std::set<ozu::guid_t>;

// Adds to `set` the GUIDs of the comma-separated list at the key `keys[0].keys[1]...` of an ini
// tree; a missing key is an empty list, and pieces that are empty or no GUID are skipped silently.
void ReadGuidSet(const boost::property_tree::ptree& tree, const char* const* keys, std::size_t count,
                 GuidSet& set);
// Stores `set` at the key as upper-case GUIDs joined with ", ", creating the key and its sections
// when missing. An empty set removes a key below a section (the section stays) and empties a
// top-level key.
void WriteGuidSet(boost::property_tree::ptree& tree, const char* const* keys, std::size_t count,
                  const GuidSet& set);

// Asks the administration agent to reload its connector and logs the outcome: "Reload connector
// triggered", "Uxtelvo is not running" (no pid file) or "Reload connector failed".
void ReloadConnector();

// "major.minor.patch.build" in decimal.
std::string ToString(const Version& version);

}  // namespace qel::supervisor
