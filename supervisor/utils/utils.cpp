/*
 * Helpers for running programs, finding executables, reading files and keeping GUID lists in a
 * property tree. RunCmd folds each way a program can end into one exit code, and the caller
 * chooses what a failure means: Check throws, LogFailure only logs. The other helpers report
 * differently: ReadFile and GetProcessExecutable return an error code, ResolvePath throws,
 * ReadPcid logs and returns a result code, and ReloadConnector only logs.
 */
#include "supervisor/utils/utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>

#include "ozu/fs/unique_fd.h"
#include "qel_common/tools/process_runner/process_runner.h"
#include "qel_common/tools/product_paths/known_executables.h"
#include "qel_common/tools/product_paths/product_paths.h"
#include "supervisor/utils/log.h"

extern char** environ;

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/utils";
constexpr char kWhiteSpace[] = " \t\n\v\f\r";

std::string JoinWords(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (const std::string& word : words) {
        // Compares addresses, not texts, so a later word equal to the first one still gets its
        // separator.
        if (&word != &words.front())
            text.append(separator);
        text += word;
    }
    return text;
}

// A command line's words: split at blanks outside double quotes (each quote switches quoting), runs
// of blanks as one separator; a word enclosed in quotes loses them, and \" in a word is a quote.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    // Strips the enclosing quotes before it resolves \" inside the word; a backslash before
    // another character stays. A word of just two quotes becomes an empty argument and is kept.
    const auto take = [&words](std::string_view word) {
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
            word = word.substr(1, word.size() - 2);
        std::string text;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '"')
                ++i;
            text += word[i];
        }
        words.push_back(std::move(text));
    };
    bool quoted = false;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        if (!quoted && line[i] == ' ') {
            // At the second of two blanks i equals begin, so no empty word is taken: prog "a b"  c
            // gives prog, a b and c.
            if (i > begin)
                take(line.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    // The last word has no blank after it to end it, so it is taken here.
    if (begin < line.size())
        take(line.substr(begin));
    return words;
}

// The result is a view into the caller's text and is valid only as long as that text; a text of
// nothing but white space gives an empty view.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// The keys "a" and "b" give the path "a.b". A dot inside a key would split it into two levels.
boost::property_tree::ptree::path_type KeyPath(const char* const* keys, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            path += '.';
        path += keys[i];
    }
    return boost::property_tree::ptree::path_type(path, '.');
}

}  // namespace

std::system_error SystemError(int error, const std::string& what) {
    return std::system_error(error, std::system_category(), what);
}

CmdResult RunCmd(const std::vector<std::string>& words, std::ostream* sink) {
    CmdResult result;
    result.command = JoinWords(words, " ");
    Log("Running ", result.command, " ...");

    // A single word is treated as a whole command line and split; two or more are passed on
    // unchanged, so blanks and quotes inside them reach the program.
    const std::vector<std::string> programWords = words.size() == 1 ? SplitCommandLine(words.front()) : words;
    // Holds pointers into programWords, which must stay alive and unchanged until the run is over.
    std::vector<const char*> argv;
    for (const std::string& word : programWords)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);

    tools::ProcessRunner runner;
    runner.path = argv.front();
    runner.argv = argv.data();
    runner.environment = environ;
    runner.limits.clear();
    runner.stdinFd = STDIN_FILENO;
    runner.boundLists = false;
    runner.reportStartFailure = true;
    runner.defaultChildSignal = true;
    // With a sink, both output streams of the program end up in it. Without one, the program
    // inherits the launcher's streams, so its standard output goes where the log lines go.
    if (sink != nullptr) {
        runner.outputStream = sink;
        runner.mergeStderr = true;
    } else {
        runner.inheritStdout = true;
        runner.inheritStderr = true;
    }
    // No words, or a single one of blanks only, leave just the closing null in argv; nothing is
    // started and the outcome is the same as for a missing program.
    if (runner.path != nullptr) {
        runner.Run();
    } else {
        runner.failedStep = tools::ProcessRunner::FailedStep::NotFound;
    }
    if (sink != nullptr)
        sink->flush();

    // A program that did not start, or that a signal ended, gets exit code 1, just like one that
    // returned 1 itself; only the log line tells them apart.
    if (runner.failedStep != tools::ProcessRunner::FailedStep::None) {
        // A program not found in the system folders fails as a missing program does.
        const int error =
            runner.failedStep == tools::ProcessRunner::FailedStep::NotFound ? ENOENT : runner.errorNumber;
        LogFormat("Cmd: %1% failed. Reason: %2%", result.command, std::system_category().message(error));
        result.exitCode = 1;
    } else if (runner.termSignal) {
        LogFormat("Cmd: %1% failed by signal %2%", result.command, *runner.termSignal);
        result.exitCode = 1;
    } else {
        result.exitCode = runner.exitCode.value_or(1);
    }
    return result;
}

void CmdResult::Check() const {
    if (exitCode != 0)
        QEL_SUPERVISOR_THROW(
            kSource, std::runtime_error(Format("Cmd: %1% failed with exit code %2%", command, exitCode)));
}

// Returns the object itself, so a caller can log and test the exit code in one expression. Called
// on a temporary, the reference must not be kept beyond that statement.
const CmdResult& CmdResult::LogFailure() const {
    if (exitCode != 0)
        Log(Format("Cmd: %1% failed with exit code %2%", command, exitCode));
    return *this;
}

Path ResolvePath(const char* name) {
    std::string found = tools::FindExecutableInPath(name);
    if (found.empty())
        QEL_SUPERVISOR_THROW(kSource, std::runtime_error(Format("%1% not found", name)));
    return Path(std::move(found));
}

bool IsSystemd() {
    // Looks at the program behind process 1 and keeps the answer for the life of the process. If
    // the link cannot be read this throws, nothing is kept, and the next call tries again.
    static const bool answer =
        boost::filesystem::read_symlink("/proc/1/exe").string().find("systemd") != std::string::npos;
    return answer;
}

std::error_code GetProcessExecutable(pid_t pid, std::string& target) {
    boost::system::error_code error;
    // For a running program whose file has been deleted, Linux adds " (deleted)" to the link's
    // target, so the text may not be an existing path. On an error the target is emptied.
    const Path executable = boost::filesystem::read_symlink(Format("/proc/%1%/exe", pid), error);
    target = error ? std::string() : executable.string();
    return error;
}

// Compares element by element, so /opt/ab is not below /opt/a, while a path equal to its base
// counts as below it. The comparison is by text only: links and ".." are not resolved.
bool IsSubPath(const Path& path, const Path& base) {
    auto element = path.begin();
    for (auto baseElement = base.begin(); baseElement != base.end(); ++baseElement, ++element) {
        if (element == path.end())
            return false;
        // A base that ends in "." needs at least one more element in the path: /opt/a/b is below
        // /opt/a/. but /opt/a is not, since its elements have run out one step earlier.
        if (*baseElement == "." && std::next(baseElement) == base.end())
            return true;
        if (*baseElement != *element)
            return false;
    }
    return true;
}

std::error_code ReadFile(const Path& path, std::string& content) {
    const ozu::filesystem::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen())
        return std::error_code(errno, std::system_category());
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t count = ::read(file.Get(), block, sizeof block);
        if (count > 0) {
            text.append(block, static_cast<std::size_t>(count));
        } else if (count == 0) {
            // End of file. Only this way out reaches the move into content, so after an error the
            // caller's string is as it was. A read interrupted by a signal is repeated.
            break;
        } else if (errno != EINTR) {
            return std::error_code(errno, std::system_category());
        }
    }
    content = std::move(text);
    return {};
}

result_t ReadPcid(const Path& file, ozu::guid_t& pcid) {
    if (!boost::filesystem::exists(file)) {
        LogFormat("File with PCID not found: %1%", file);
        return ozu::eFail;
    }
    std::string content;
    // The error code is not looked at: an unreadable file leaves the content empty, and the empty
    // text goes to the parser like any other.
    ReadFile(file, content);
    const std::string text(Trim(content));
    try {
        // Trimming first lets the file end in a newline. The caller's value is assigned only when
        // the parse succeeds.
        pcid = ozu::GuidFromString(text);
        return ozu::sOk;
    } catch (const std::exception&) {
        LogFormat("Bad PCID format: %1%, from file: %2%", text, file);
        return ozu::eFail;
    }
}

void ReadGuidSet(const boost::property_tree::ptree& tree, const char* const* keys, std::size_t count,
                 GuidSet& set) {
    // A missing key reads as an empty list. Entries are added to what the set already holds; it is
    // not cleared first.
    const std::string list = tree.get<std::string>(KeyPath(keys, count), "");
    std::string_view rest = list;
    for (;;) {
        const std::size_t comma = rest.find(',');
        // "A, ,B" gives the pieces A, nothing and B. The empty piece is skipped, and so is one
        // that does not parse, without ending the loop. For the last piece comma is npos and
        // substr takes the rest.
        const std::string_view piece = Trim(rest.substr(0, comma));
        if (!piece.empty()) {
            try {
                set.insert(ozu::GuidFromString(piece));
            } catch (const std::runtime_error&) {
            }
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
}

void WriteGuidSet(boost::property_tree::ptree& tree, const char* const* keys, std::size_t count,
                  const GuidSet& set) {
    std::string text;
    for (const ozu::guid_t& guid : set) {
        if (!text.empty())
            text += ", ";
        text += ozu::GuidToString(guid);
    }
    // The value is put even for an empty set, which creates the parent levels, so get_child below
    // finds the parent. The key is then erased again, so an empty set leaves no entry. With a
    // single key there is no parent path to look up and the empty value stays.
    tree.put(KeyPath(keys, count), text);
    if (set.empty() && count >= 2)
        tree.get_child(KeyPath(keys, count - 1)).erase(keys[count - 1]);
}

void ReloadConnector() {
    // The outcome is only logged and never reaches the caller, so a failed reload does not fail
    // the command that asked for it. A result of file not found is taken to mean that the agent is
    // not running.
    const result_t result = tools::ReloadAdminAgent();
    if (OZU_SUCCEEDED(result))
        Log("Reload connector triggered");
    else if (result == ozu::eFileNotFound)
        Log("Uxtelvo is not running");
    else
        Log("Reload connector failed");
}

std::string ToString(const Version& version) {
    return Format("%1%.%2%.%3%.%4%", version.major, version.minor, version.patch, version.build);
}

}  // namespace qel::supervisor
