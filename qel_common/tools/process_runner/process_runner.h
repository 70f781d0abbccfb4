#pragma once

// Runs one external program and waits for it, shielded from what the calling process inherited:
// the program is found only in fixed system directories, the child gets a minimal environment
// (unless the caller gives one), standard descriptors from pipes, from descriptors the caller names
// or from "/dev/null", an optional user and group (verified once set, supplementary groups cleared),
// a bounded descriptor limit and no other open descriptor. An optional time limit kills a child
// that runs over it.
//
// Any thread may run a program; the call blocks that thread until the child has exited. The child
// is started with the raw clone call, so locks that other threads hold stay held in it: the child
// side allocates nothing and takes no lock, everything it needs is prepared beforehand.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"

namespace qel::tools {

// The only directories a bare program name is looked up in, in this order.
inline constexpr std::array<const char*, 4> SafeSearchDirectories = {"/usr/sbin", "/usr/bin", "/bin",
                                                                     "/sbin"};

// Bounds of the argument and environment lists handed to a child; a run beyond them is refused.
inline constexpr size_t kMaxChildListEntries = 50;
inline constexpr size_t kMaxChildEntryLength = 4095;

// The descriptor limit a child gets unless the caller's hard limit is lower.
inline constexpr uint64_t kChildDescriptorLimit = 20480;

// `name` itself when it begins with "/"; else the first "<directory>/<name>" over
// SafeSearchDirectories that is a regular file the caller may execute; else the empty text. Neither
// the current directory nor the caller's PATH is ever searched.
std::string ResolveExecutable(const std::string& name);
inline std::string FindExecutableInPath(const std::string& name) {
    return ResolveExecutable(name);
}

// The environment every child starts from: PATH over SafeSearchDirectories, then the process's own
// LANG, TZ, LC_* and TERM entries in their order. Built once, on the first ProcessRunner, from the
// environment of that moment; the kept entries point into the process environment.
class SafeEnvironment {
public:
    static const SafeEnvironment& Get();

    // The entries, ending with a null entry.
    const char* const* Entries() const noexcept { return m_entries.data(); }
    size_t Count() const noexcept { return m_entries.size() - 1; }

private:
    SafeEnvironment();

    std::string m_path;
    std::vector<const char*> m_entries;
};

struct ResourceLimit {
    uint64_t hardLimit = 0;
    uint64_t softLimit = 0;
    int32_t resource = 0;  // as for setrlimit
};

// One run, filled by SecureSpawn or by hand and then started with Run. It owns none of the texts
// or lists it points to; they must outlive the run.
struct ProcessRunner {
    enum class FailedStep : int32_t {
        None = 0,
        InputPipe = 1,
        OutputPipe = 2,
        NotFound = 3,
        Fork = 4,
        Wait = 5,
        // The argument or environment list exceeds kMaxChildListEntries or kMaxChildEntryLength.
        Limits = 6,
        // The child could not set itself up or execute the program; only with reportStartFailure.
        Start = 7,
    };

    ProcessRunner();

    // Starts the child, exchanges input and output, waits for it and returns `lastResult`: 0 for
    // exit status 0, ozu::eFail for another status or a signal, or the failure of a step before.
    result_t Run();

    // The system error of the failed step.
    std::error_code ErrorCode() const { return std::error_code(errorNumber, *errorCategory); }

    // An absolute path or a bare name to look up.
    const char* path = nullptr;
    // The program's arguments, ending with a null entry; the first is the name the program sees.
    const char* const* argv = nullptr;
    uint32_t uid = 0;  // 0: keep the caller's
    uint32_t gid = 0;  // 0: keep the caller's
    // Standard error goes where standard output goes, when that is not "/dev/null".
    bool mergeStderr = false;
    // Standard output is the caller's descriptor 1.
    bool inheritStdout = false;
    // Standard error is the caller's descriptor 2.
    bool inheritStderr = false;
    // Written whole to the child's standard input.
    const ozu::types::string8_t* input = nullptr;
    // Receives the child's standard output, appended to what it holds.
    ozu::types::string8_t* output = nullptr;
    // In place of `output`: receives the child's standard output block by block as it arrives. A
    // write that throws ends the run with that exception once the child has been reaped.
    std::ostream* outputStream = nullptr;
    // Descriptors handed to the child; the run closes those above 2 once the child exists.
    int32_t stdinFd = -1;
    int32_t stdoutFd = -1;
    // The child's whole environment, entries "name=value" ending with a null entry.
    const char* const* environment = nullptr;
    std::optional<int32_t> exitCode;
    std::optional<int32_t> termSignal;
    // Applied in the child, in order, before anything else.
    std::vector<ResourceLimit> limits;
    // Wall-clock time from the start of the child; when it runs over, the child gets SIGKILL, is
    // reaped, and the run ends with ozu::eFail and `timedOut` set. Zero: no limit.
    std::chrono::milliseconds timeLimit{0};
    bool timedOut = false;
    // The argument and environment lists must keep within kMaxChildListEntries and
    // kMaxChildEntryLength; when false only the system's own limits apply.
    bool boundLists = true;
    // A child that cannot set itself up or execute the program tells the run, which fails with
    // `failedStep` Start and the child's errno; otherwise the child exits with that errno as status.
    bool reportStartFailure = false;
    // SIGCHLD has its default action in the child, whatever the caller set for it.
    bool defaultChildSignal = false;
    result_t lastResult = ozu::sOk;
    FailedStep failedStep = FailedStep::None;
    int32_t errorNumber = 0;
    const std::error_category* errorCategory = &std::system_category();

private:
    struct Pipes;

    result_t Fail(FailedStep step, int error);
    result_t CheckLimits();
    // The pipes of the child's standard input and output that the run asks for.
    result_t OpenPipes(Pipes& pipes);
    // The pipe through which a child that cannot start tells its errno.
    result_t OpenStartReport(Pipes& pipes);
    // Forks the child; in the run, the child's ends of the pipes and the descriptors the caller
    // handed in close. The child's pid, or -1 with the Fork step failed.
    pid_t StartChild(const char* resolvedPath, Pipes& pipes);
    // The child's side: limits, descriptors, identity, exec. Never returns.
    [[noreturn]] void ChildSetup(const char* resolvedPath, int descriptorBound, const Pipes& pipes) noexcept;
    // Standard input, output and error from the pipes, the caller's descriptors or "/dev/null".
    void SetStandardDescriptors(const Pipes& pipes, int report) const noexcept;
    // The user and group asked for, verified once set.
    void TakeIdentity(int report) const noexcept;
    // Feeds `input` to the child and collects `output` from it until both are done.
    void Exchange(Pipes& pipes, pid_t child);
    result_t WaitForChild(pid_t child);
    // Milliseconds left before the time limit (-1 without one, 0 when over).
    int RemainingMilliseconds() const;
    void KillOnTimeout(pid_t child);

    std::chrono::steady_clock::time_point m_deadline;
};

// Each form fills a ProcessRunner, runs it and returns its result. Forms without `path` run the
// program named by the first argument.

// `input` to the child's standard input; its standard output is the caller's when `inheritStdout`.
result_t SecureSpawn(const char* const* argv, const ozu::types::string8_t& input, bool inheritStdout);
// `input` to the child's standard input, the safe environment followed by `extraEnvironment`, the
// caller's standard output and error when `inheritOutput`; a program that cannot be started fails the
// run. A failure sets errno to the failed step's error (0 when the program ran and did not exit with 0).
result_t SecureSpawn(const char* const* argv, const char* const* extraEnvironment,
                     const ozu::types::string8_t& input, bool inheritOutput);
// The safe environment followed by `extraEnvironment` (a name given twice occurs twice, the safe
// entry first); the descriptors pass to the run.
result_t SecureSpawn(const char* const* argv, const char* const* extraEnvironment, int32_t stdinFd,
                     int32_t stdoutFd);
result_t SecureSpawn(const char* path, const char* const* argv, uint32_t uid, uint32_t gid);
result_t SecureSpawn(const char* path, const char* const* argv);
result_t SecureSpawn(const char* path, const char* const* argv, ozu::types::string8_t* output,
                     bool mergeStderr);
result_t SecureSpawn(const char* path, const char* const* argv, const ozu::types::string8_t& input,
                     ozu::types::string8_t* output, bool mergeStderr);

}  // namespace qel::tools
