/*
 * Starts real programs through ProcessRunner and SecureSpawn and checks what the caller gets back:
 * result, exit code or signal, failed step, output and open descriptors. Many tests go through
 * RunShell, which fills a runner from an Args list and returns its outcome by value. Tests that
 * change the identity, the limits or the standard descriptors do so in a fork made by InChild, so
 * the change ends with that copy. The environment set during static initialization is shared by
 * the whole program, and the expected output of env depends on it.
 */
#include "qel_common/tools/process_runner/process_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace qel::tools {
namespace {

using ozu::types::string8_t;

// The children's environment is taken from the process's once; give the process a known one first.
const bool kEnvironmentPrepared = [] {
    // Static initialization comes before main, so this is done before a test can start a child. Of
    // these variables LANG, TZ, LC_TIME and TERM are expected in a child, in the order they are
    // set here. HOME and SECRET_TOKEN must be absent and PATH must be replaced by kSafePath, which
    // is why the value given here differs from it.
    clearenv();
    setenv("HOME", "/root", 1);
    setenv("LANG", "C", 1);
    setenv("PATH", "/tmp/not-searched", 1);
    setenv("TZ", "UTC", 1);
    setenv("SECRET_TOKEN", "hidden", 1);
    setenv("LC_TIME", "C", 1);
    setenv("TERM", "dumb", 1);
    return true;
}();

// The first entry expected in a child's environment, whatever PATH the caller has.
constexpr const char* kSafePath = "PATH=/usr/sbin:/usr/bin:/bin:/sbin";

// An argument list that lives as long as the object.
class Args {
public:
    Args(std::initializer_list<std::string> args) : m_texts(args) { Point(); }
    explicit Args(std::vector<std::string> args) : m_texts(std::move(args)) { Point(); }
    const char* const* get() const { return m_pointers.data(); }

private:
    // Runs once, when m_texts is complete: the pointers refer into this object's own strings, and
    // a vector that grows may move them. For the same reason an Args is built in place where it is
    // used, as in the case tables.
    void Point() {
        for (const auto& text : m_texts) {
            m_pointers.push_back(text.c_str());
        }
        // The null pointer ends the list, as exec requires.
        m_pointers.push_back(nullptr);
    }
    std::vector<std::string> m_texts;
    std::vector<const char*> m_pointers;
};

// Copies by length, so zero bytes in a child's output are kept.
std::string Text(const string8_t& text) {
    return std::string(text.data(), text.size());
}

// Holds the runner's outcome after the runner itself is gone. A child that exited has exitCode
// set, one killed by a signal has termSignal set, and a run that never got a child has neither.
struct RunResult {
    result_t result;
    std::optional<int32_t> exitCode;
    std::optional<int32_t> termSignal;
    ProcessRunner::FailedStep failedStep;
    std::string output;
};

// Runs `args` (the first is the path) with the output captured.
RunResult RunShell(const Args& args, const string8_t* input = nullptr, bool mergeStderr = false) {
    string8_t output;
    ProcessRunner runner;
    // The path is argv[0] unchanged, so a bare name such as "true" is left for the runner to look
    // up.
    runner.path = args.get()[0];
    runner.argv = args.get();
    runner.input = input;
    runner.output = &output;
    runner.mergeStderr = mergeStderr;
    const result_t result = runner.Run();
    // Callers may read either the return value or lastResult, so each run made here checks that
    // they agree.
    EXPECT_EQ(result, runner.lastResult);
    return {result, runner.exitCode, runner.termSignal, runner.failedStep, Text(output)};
}

// Runs `body` in a forked copy of this test and gives its exit status, for cases that change the
// process (its identity, its limits, its descriptor 1).
int InChild(const std::function<bool()>& body) {
    // Output buffered so far is the parent's alone.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and the buffers copied from the parent. A failed EXPECT
        // inside the body counts only in the copy, so the body has to report through its return
        // value.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A copy killed by a signal gives 128 plus its number, for example 137 for signal 9, so it
    // can't pass for the 0 that the callers expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// RunShell does not ask for start failures to be reported, so a failed exec looks like a program
// that exited with that errno and the step stays None. Only a bare name that is not found stops
// the run before there is a child, which leaves both optionals empty.
TEST(ProcessRunnerTest, ResultFollowsHowTheChildEnded) {
    using Step = ProcessRunner::FailedStep;
    struct Case {
        Args args;
        result_t result;
        std::optional<int32_t> exitCode;
        std::optional<int32_t> termSignal;
        Step step;
    };
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 0"}, ozu::sOk, 0, std::nullopt, Step::None},
        {{"true"}, ozu::sOk, 0, std::nullopt, Step::None},
        {{"/bin/sh", "-c", "exit 3"}, ozu::eFail, 3, std::nullopt, Step::None},
        {{"/bin/sh", "-c", "kill -9 $$"}, ozu::eFail, std::nullopt, 9, Step::None},
        // An absolute path is handed to exec as it is; its failure is the child's exit status.
        {{"/no/such/program"}, ozu::eFail, ENOENT, std::nullopt, Step::None},
        {{"/etc/passwd"}, ozu::eFail, EACCES, std::nullopt, Step::None},
        {{"/etc"}, ozu::eFail, EACCES, std::nullopt, Step::None},
        {{"no-such-program-for-vorn"}, ozu::eNotFound, std::nullopt, std::nullopt, Step::NotFound},
    };
    for (const auto& c : cases) {
        const RunResult run = RunShell(c.args);
        // The label is the script when there is one and the program otherwise: {"/bin/sh", "-c",
        // "exit 3"} gives "exit 3", {"true"} gives "true". A case therefore needs one argument or
        // at least three.
        const std::string name = c.args.get()[c.args.get()[1] != nullptr ? 2 : 0];
        EXPECT_EQ(run.result, c.result) << name;
        EXPECT_EQ(run.exitCode, c.exitCode) << name;
        EXPECT_EQ(run.termSignal, c.termSignal) << name;
        EXPECT_EQ(run.failedStep, c.step) << name;
    }
}

TEST(ProcessRunnerTest, ArgumentsArriveAsGiven) {
    // With -c the shell takes the argument after the script as $0, so "name" lands there and "$@"
    // starts at "a". The space, the empty text and the star would come out changed if the list
    // were joined and split again on the way.
    const RunResult run =
        RunShell({"/bin/sh", "-c", "printf '[%s]' \"$0\" \"$@\"", "name", "a", "b c", "", "*"});
    EXPECT_EQ(run.output, "[name][a][b c][][*]");
}

// A SIGKILL alone does not prove a timeout, since a child can also kill itself with signal 9;
// timedOut is what tells them apart. The scripts use exec so that the sleep replaces the shell:
// the kill then hits the sleep itself, and no grandchild is left holding the output pipe open.
TEST(ProcessRunnerTest, TimeLimitKillsOnlyAChildThatRunsOverIt) {
    const struct {
        const char* what;
        Args args;
        bool captureOutput;
        result_t result;
        bool timedOut;
        std::optional<int32_t> exitCode;
        std::optional<int32_t> termSignal;
    } cases[] = {
        {"ends in time", {"/bin/sh", "-c", "exit 0"}, false, ozu::sOk, false, 0, std::nullopt},
        {"fails in time", {"/bin/sh", "-c", "exit 4"}, false, ozu::eFail, false, 4, std::nullopt},
        {"hangs", {"/bin/sh", "-c", "exec sleep 600"}, false, ozu::eFail, true, std::nullopt, SIGKILL},
        {"hangs holding its output",
         {"/bin/sh", "-c", "exec sleep 600"},
         true,
         ozu::eFail,
         true,
         std::nullopt,
         SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        string8_t output;
        ProcessRunner runner;
        runner.path = c.args.get()[0];
        runner.argv = c.args.get();
        // When output is captured, the pipe does not reach its end while the child lives, so the
        // limit has to hold during reading as well as during waiting.
        runner.output = c.captureOutput ? &output : nullptr;
        // The limit has to suit both halves of the table: the short scripts must end within 300
        // ms, while the sleeps far outlast it.
        runner.timeLimit = std::chrono::milliseconds(300);
        EXPECT_EQ(runner.Run(), c.result);
        EXPECT_EQ(runner.timedOut, c.timedOut);
        EXPECT_EQ(runner.exitCode, c.exitCode);
        EXPECT_EQ(runner.termSignal, c.termSignal);
    }
}

TEST(ResolveExecutableTest, LooksOnlyInTheSystemDirectories) {
    // An absolute path comes back as it is, without a check that it exists.
    EXPECT_EQ(ResolveExecutable("/any/absolute/path"), "/any/absolute/path");
    EXPECT_EQ(FindExecutableInPath("/any/absolute/path"), "/any/absolute/path");
    // The next check expects /usr/bin/sh. In kSafePath /usr/sbin stands before /usr/bin, so a
    // shell there would make that expectation wrong for this machine.
    ASSERT_FALSE(std::filesystem::exists("/usr/sbin/sh"));
    EXPECT_EQ(ResolveExecutable("sh"), "/usr/bin/sh");
    // ".." names a directory in each of them.
    EXPECT_EQ(ResolveExecutable(".."), "");
    EXPECT_EQ(ResolveExecutable("no-such-program-for-vorn"), "");

    // Neither the working directory nor the caller's PATH is searched.
    char folder[] = "/tmp/process_runner_test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string program = std::string(folder) + "/local-program-for-vorn";
    {
        // Mode 0755 makes the file executable, so a failed lookup can't be put down to a missing
        // permission.
        const int fd = open(program.c_str(), O_CREAT | O_WRONLY, 0755);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "#!/bin/sh\n", 10), 10);
        close(fd);
    }
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    setenv("PATH", folder, 1);
    EXPECT_EQ(ResolveExecutable("local-program-for-vorn"), "");
    EXPECT_EQ(RunShell({"local-program-for-vorn"}).result, ozu::eNotFound);
    // The working directory and PATH belong to the whole process, so both go back to their earlier
    // values before the folder is removed and other tests run.
    std::filesystem::current_path(previous);
    setenv("PATH", "/tmp/not-searched", 1);
    std::filesystem::remove_all(folder);
}

TEST(ProcessRunnerTest, ChildGetsTheSafeEnvironmentOnly) {
    EXPECT_EQ(RunShell({"/usr/bin/env"}).output,
              std::string(kSafePath) + "\nLANG=C\nTZ=UTC\nLC_TIME=C\nTERM=dumb\n");
}

TEST(ProcessRunnerTest, ExtraEnvironmentFollowsTheSafeOneAndDescriptorsPassToTheRun) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    // The run takes over the descriptor it is given, so it gets a duplicate and the original stays
    // open for reading the result.
    const int handedIn = dup(fileno(file));
    const Args args{"/usr/bin/env"};
    // The extra PATH is added after the safe one and does not replace it; getenv finds the first
    // of the two.
    const Args extra{"PATH=/mine", "EXTRA=1"};
    EXPECT_EQ(SecureSpawn(args.get(), extra.get(), -1, handedIn), ozu::sOk);
    // The run closed the descriptor it was given.
    EXPECT_EQ(fcntl(handedIn, F_GETFD), -1);

    std::string written(4096, '\0');
    // pread reads from offset 0 whatever the current position is. The duplicate shares its
    // position with the original, so the child's writing has moved it to the end.
    written.resize(static_cast<size_t>(pread(fileno(file), written.data(), written.size(), 0)));
    fclose(file);
    EXPECT_EQ(written,
              std::string(kSafePath) + "\nLANG=C\nTZ=UTC\nLC_TIME=C\nTERM=dumb\nPATH=/mine\nEXTRA=1\n");
}

// Three MiB is far more than a pipe holds. If all the input were written before output is read,
// cat would block on its full output pipe and stop reading, and both sides would wait for ever.
// The numbered lines make a lost or swapped block visible.
TEST(ProcessRunnerTest, LargeInputAndOutputDoNotDeadlock) {
    string8_t input;
    for (int i = 0; input.size() < 3 * 1024 * 1024; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        input.append(line.data(), line.size());
    }
    // Text that is already in the output string has to stay, with the child's output appended to
    // it.
    string8_t output("kept:");
    const Args args{"/bin/cat"};
    EXPECT_EQ(SecureSpawn("cat", args.get(), input, &output, false), ozu::sOk);
    EXPECT_EQ(Text(output), "kept:" + Text(input));
}

TEST(ProcessRunnerTest, OutputIsReadToTheEndAfterTheChildClosesItsInput) {
    // None of these 4 MiB is ever read, so writing them ends in a broken pipe. That must not end
    // the run early: the 300000 bytes of output and exit code 5 still have to arrive.
    string8_t input(4 * 1024 * 1024, 'x');
    // The child stops reading at once and then writes more than a pipe holds.
    const RunResult run =
        RunShell({"/bin/sh", "-c", "exec 0<&-; head -c 300000 /dev/zero | tr '\\0' y; exit 5"}, &input);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.output, std::string(300000, 'y'));

    // The broken pipe left no SIGPIPE behind and the signal mask as it was.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

TEST(ProcessRunnerTest, InputEdgeCases) {
    const string8_t empty;
    // An empty input is still an input: the child's descriptor 0 reaches its end at once, cat
    // returns and the echo runs.
    EXPECT_EQ(RunShell({"/bin/sh", "-c", "cat; echo end"}, &empty).output, "end\n");
    const string8_t unread(1024 * 1024, 'z');
    // The child exits with the input unread. eFail comes from its exit code 4, not from the input
    // that could not be delivered, and its output is kept.
    const RunResult early = RunShell({"/bin/sh", "-c", "echo early; exit 4"}, &unread);
    EXPECT_EQ(early.result, ozu::eFail);
    EXPECT_EQ(early.exitCode, 4);
    EXPECT_EQ(early.output, "early\n");
}

TEST(ProcessRunnerTest, StandardErrorGoesWithOutputOnlyWhenMerged) {
    const Args args{"/bin/sh", "-c", "echo out; echo err >&2"};
    // The order is certain because both streams go to the same place and the shell writes one line
    // after the other.
    EXPECT_EQ(RunShell(args, nullptr, true).output, "out\nerr\n");
    EXPECT_EQ(RunShell(args, nullptr, false).output, "out\n");
    // Merged with no output at all: both go to /dev/null, and the child still runs.
    ProcessRunner runner;
    runner.path = args.get()[0];
    runner.argv = args.get();
    runner.mergeStderr = true;
    EXPECT_EQ(runner.Run(), ozu::sOk);
}

TEST(ProcessRunnerTest, OnlyTheStandardDescriptorsReachTheChild) {
    // Despite the name these are two copies of descriptor 0. Neither dup2 nor F_DUPFD sets
    // close-on-exec, so both would pass to the child unless the runner closes them. The high
    // number catches closing that stops at a low bound.
    const int pipeEnds[2] = {dup2(0, 57), fcntl(0, F_DUPFD, 1000)};
    ASSERT_EQ(pipeEnds[0], 57);
    ASSERT_GE(pipeEnds[1], 1000);
    // The shell looks up each number among its own open descriptors and prints those that exist.
    // The final true keeps the exit status 0 when the last test finds nothing.
    const std::string script = "for n in 0 1 2 57 " + std::to_string(pipeEnds[1]) +
                               "; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done; true";
    EXPECT_EQ(RunShell({"/bin/sh", "-c", script}).output, "0 1 2 ");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(ProcessRunnerTest, RunsBeyondTheListLimitsAreRefused) {
    using Step = ProcessRunner::FailedStep;
    char folder[] = "/tmp/process_runner_limits.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string marker = std::string(folder) + "/ran";
    // Pads the list with "a" up to count, then overwrites the last argument with lastLength
    // letters. For (50, 1) that is the three fixed arguments, 46 times "a" and one "b". count has
    // to exceed 3, or the script itself would be overwritten.
    const auto argsOf = [&](size_t count, size_t lastLength) {
        std::vector<std::string> args{"/bin/sh", "-c", "touch " + marker};
        while (args.size() < count) {
            args.push_back("a");
        }
        args.back() = std::string(lastLength, 'b');
        return Args(std::move(args));
    };
    struct Case {
        size_t count;
        size_t lastLength;
        bool runs;
    };
    // The pairs sit on both sides of each limit: 50 arguments run and 51 do not, 4095 characters
    // run and 4096 do not. The marker file shows whether the script really ran, so a refused list
    // can't pass by being cut short and started anyway.
    for (const Case& c : {Case{50, 1, true}, Case{51, 1, false}, Case{60, 1, false}, Case{10, 4095, true},
                          Case{10, 4096, false}}) {
        std::filesystem::remove(marker);
        const RunResult run = RunShell(argsOf(c.count, c.lastLength));
        EXPECT_EQ(std::filesystem::exists(marker), c.runs) << c.count << " " << c.lastLength;
        EXPECT_EQ(run.result, c.runs ? ozu::sOk : ozu::eInvalidArgument) << c.count << " " << c.lastLength;
        EXPECT_EQ(run.failedStep, c.runs ? Step::None : Step::Limits) << c.count << " " << c.lastLength;
    }

    // A whole argument of the longest length arrives unchanged.
    const std::string longest(4095, 'q');
    EXPECT_EQ(RunShell({"/bin/sh", "-c", "printf %s \"$1\"", "sh", longest}).output, longest);

    const Args args{"/usr/bin/env"};
    // Two characters and 4094 more make 4096, one over the longest argument accepted above.
    // Entries of the extra environment are refused at that length too.
    const std::string longEntry = "X=" + std::string(4094, 'e');
    const Args extra{longEntry};
    EXPECT_EQ(SecureSpawn(args.get(), extra.get(), -1, -1), ozu::eInvalidArgument);
    std::filesystem::remove_all(folder);
}

TEST(ProcessRunnerTest, DescriptorLimitIsBoundedByTheCallersHardLimit) {
    rlimit current{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &current), 0);
    // An unlimited hard limit leaves the runner's own limit in force; otherwise the smaller of the
    // two counts. The child should have it as both its soft and its hard limit.
    const uint64_t expected = current.rlim_max == RLIM_INFINITY
                                  ? kChildDescriptorLimit
                                  : std::min<uint64_t>(kChildDescriptorLimit, current.rlim_max);
    const std::string both = std::to_string(expected) + "\n" + std::to_string(expected) + "\n";
    EXPECT_EQ(RunShell({"/bin/sh", "-c", "ulimit -n; ulimit -Hn"}).output, both);

    // A lowered hard limit can't be raised again without privilege, so this part runs in a fork.
    EXPECT_EQ(InChild([] {
                  const rlimit low{512, 512};
                  return setrlimit(RLIMIT_NOFILE, &low) == 0 &&
                         RunShell({"/bin/sh", "-c", "ulimit -n; ulimit -Hn"}).output == "512\n512\n";
              }),
              0);
}

TEST(ProcessRunnerTest, InheritedStandardOutputIsTheCallers) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(InChild([&] {
                  const Args args{"/bin/sh", "-c", "cat; echo done"};
                  // In the fork the temporary file takes the place of standard output, so a child
                  // that inherits descriptor 1 writes into it, and the parent can read the text
                  // back afterwards.
                  return dup2(fileno(file), 1) == 1 &&
                         SecureSpawn(args.get(), string8_t("piped "), true) == ozu::sOk;
              }),
              0);
    std::string written(64, '\0');
    written.resize(static_cast<size_t>(pread(fileno(file), written.data(), written.size(), 0)));
    fclose(file);
    EXPECT_EQ(written, "piped done\n");
}

TEST(ProcessRunnerTest, InputAndExtraEnvironmentReachAChildWritingToTheCallersOutputAndError) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(InChild([&] {
                  const Args args{"/bin/sh", "-c", "cat; echo \"$EXTRA\" >&2"};
                  const Args extra{"EXTRA=given"};
                  // Descriptors 1 and 2 are copies of the same one and share one position, so the
                  // two texts follow each other in the file instead of overwriting each other.
                  return dup2(fileno(file), 1) == 1 && dup2(fileno(file), 2) == 2 &&
                         SecureSpawn(args.get(), extra.get(), string8_t("piped "), true) == ozu::sOk;
              }),
              0);
    std::string written(64, '\0');
    written.resize(static_cast<size_t>(pread(fileno(file), written.data(), written.size(), 0)));
    fclose(file);
    EXPECT_EQ(written, "piped given\n");

    // A program that cannot be started fails the run with the reason in errno.
    const Args missing{"/nonexistent/pager"};
    // Cleared first, so that ENOENT can only come from this run. The exec fails in another
    // process, so the number has to be carried back to the caller.
    errno = 0;
    EXPECT_TRUE(OZU_FAILED(SecureSpawn(missing.get(), nullptr, string8_t("text"), false)));
    EXPECT_EQ(errno, ENOENT);
}

// The descriptors open in this process, by number.
std::vector<int> OpenDescriptors() {
    std::vector<int> open;
    for (int descriptor = 0; descriptor < 1024; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1) {
            open.push_back(descriptor);
        }
    }
    return open;
}

// An output stream whose every write throws.
class RefusingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type) override { throw std::runtime_error("refused"); }
    std::streamsize xsputn(const char*, std::streamsize) override { throw std::runtime_error("refused"); }
};

TEST(ProcessRunnerTest, EveryWayARunEndsClosesTheDescriptorsItOpened) {
    using Step = ProcessRunner::FailedStep;
    const string8_t input(256 * 1024, 'i');
    RefusingBuffer refusing;
    std::ostream refusingStream(&refusing);
    // A stream normally swallows an exception from its buffer and only sets badbit. With badbit in
    // the exception mask the original runtime_error is thrown on to the runner.
    refusingStream.exceptions(std::ios::badbit);
    struct Case {
        const char* what;
        Args args;
        bool reportStartFailure;
        std::ostream* outputStream;
        Step step;
    };
    // With start failures reported, the missing program gives Step::Start, while a program that
    // starts and exits with 3 still gives None.
    const Case cases[] = {
        {"runs", {"/bin/sh", "-c", "cat; echo done >&2"}, false, nullptr, Step::None},
        {"is not found", {"no-such-program-for-vorn"}, false, nullptr, Step::NotFound},
        {"cannot start", {"/no/such/program"}, true, nullptr, Step::Start},
        {"starts and fails", {"/bin/sh", "-c", "exit 3"}, true, nullptr, Step::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> before = OpenDescriptors();
        string8_t output;
        ProcessRunner runner;
        runner.path = c.args.get()[0];
        runner.argv = c.args.get();
        runner.input = &input;
        runner.output = &output;
        runner.mergeStderr = true;
        runner.reportStartFailure = c.reportStartFailure;
        runner.Run();
        EXPECT_EQ(runner.failedStep, c.step);
        // The runner is still alive here, so the descriptors must have been closed by Run itself
        // and not by a destructor.
        EXPECT_EQ(OpenDescriptors(), before);
    }

    // A stream that throws ends the run with its exception, the child reaped and the pipes closed.
    const std::vector<int> before = OpenDescriptors();
    const Args args{"/bin/sh", "-c", "echo out"};
    ProcessRunner runner;
    runner.path = args.get()[0];
    runner.argv = args.get();
    runner.input = &input;
    runner.outputStream = &refusingStream;
    EXPECT_THROW(runner.Run(), std::runtime_error);
    EXPECT_EQ(OpenDescriptors(), before);
    // With WNOHANG, 0 would mean a child that is still running and a positive value one not yet
    // reaped. Only -1 with ECHILD shows that no child is left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // A pipe that cannot be made leaves none of the others behind.
    EXPECT_EQ(InChild([&] {
                  // Room for the output pipe and no more.
                  rlim_t room = 0;
                  // Stops just after the second free number. With 0, 1 and 2 open, 3 and 4 are the
                  // free ones and room ends at 5, a limit that allows numbers up to 4: enough for
                  // one pipe.
                  for (int free = 0; free < 2; ++room) {
                      free += fcntl(static_cast<int>(room), F_GETFD) == -1 ? 1 : 0;
                  }
                  const std::vector<int> open = OpenDescriptors();
                  rlimit limit{};
                  getrlimit(RLIMIT_NOFILE, &limit);
                  limit.rlim_cur = room;
                  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                      return false;
                  }
                  const Args cat{"/bin/cat"};
                  string8_t output;
                  ProcessRunner pipes;
                  pipes.path = cat.get()[0];
                  pipes.argv = cat.get();
                  pipes.input = &input;
                  pipes.output = &output;
                  // The output pipe uses up both free numbers, so the input pipe fails with
                  // EMFILE. The list of open descriptors then shows that the first pipe was closed
                  // again.
                  return pipes.Run() == ozu::ResultFromErrno(EMFILE) && pipes.failedStep == Step::InputPipe &&
                         OpenDescriptors() == open;
              }),
              0);
}

// A caller whose standard descriptors are closed gets the lowest numbers for the pipes' ends; the
// child's ends among them close in the caller all the same, so the run sees the child go.
TEST(ProcessRunnerTest, PipesOnTheCallersFreeStandardNumbersStillEnd) {
    const struct {
        const char* what;
        std::vector<int> closed;
        bool captureOutput;
        size_t inputSize;
        const char* script;
        const char* output;
    } cases[] = {
        {"output on 1", {0, 1}, true, 0, "echo out", "out\n"},
        {"unread input on 0", {0}, false, 1024 * 1024, "exit 0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InChild([&] {
                      // pipe hands out the lowest free numbers. A write end left open on 1 in the
                      // caller would keep the output from ever ending; a read end left open on 0
                      // would let the unread input block instead of failing.
                      for (const int descriptor : c.closed) {
                          close(descriptor);
                      }
                      const Args args{"/bin/sh", "-c", c.script};
                      const string8_t input(c.inputSize, 'i');
                      string8_t output;
                      ProcessRunner runner;
                      runner.path = args.get()[0];
                      runner.argv = args.get();
                      runner.input = c.inputSize > 0 ? &input : nullptr;
                      runner.output = c.captureOutput ? &output : nullptr;
                      // Turns a run that would hang into a failed check.
                      runner.timeLimit = std::chrono::seconds(5);
                      return runner.Run() == ozu::sOk && !runner.timedOut && Text(output) == c.output;
                  }),
                  0);
    }
}

TEST(ProcessRunnerTest, ChildTakesTheGivenIdentityWithoutSupplementaryGroups) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    // id -G lists the effective group along with the supplementary ones, so a single 65533 means
    // that there are no others.
    const Args id{"/bin/sh", "-c", "id -u; id -g; id -G"};
    ProcessRunner runner;
    string8_t output;
    runner.path = id.get()[0];
    runner.argv = id.get();
    runner.output = &output;
    runner.uid = 65534;
    runner.gid = 65533;
    EXPECT_EQ(runner.Run(), ozu::sOk);
    EXPECT_EQ(Text(output), "65534\n65533\n65533\n");

    // 0 keeps the caller's identity.
    EXPECT_EQ(RunShell(id).output, "0\n0\n" + RunShell({"/bin/sh", "-c", "id -G"}).output);

    // An identity the caller may not take ends the child with the errno of the refused call.
    EXPECT_EQ(InChild([] {
                  // The groups go first and the user last, because after the change of user the
                  // process may no longer change its groups.
                  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                      setresuid(65534, 65534, 65534) != 0) {
                      return false;
                  }
                  const Args args{"/bin/true"};
                  ProcessRunner other;
                  other.path = args.get()[0];
                  other.argv = args.get();
                  other.uid = 1234;
                  return other.Run() == ozu::eFail && other.exitCode == EPERM;
              }),
              0);
}

}  // namespace
}  // namespace qel::tools
