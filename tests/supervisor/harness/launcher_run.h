#pragma once
// One run of the installed launcher program in the sandbox, as the tests see it: its exit code, what
// it wrote on the console, and the lines it added to the launcher log.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::supervisor::testing {

struct LogLine {
    std::string pid;
    // A text of several lines is one log line; what a program run in the background writes to the
    // log carries on the line before it.
    std::string text;

    // The line's own first line.
    std::string_view Head() const;
};

struct Outcome {
    int exitCode = 0;
    // The console's output and error together.
    std::string console;
    // The log as written during the run.
    std::string log;
    std::vector<LogLine> lines;

    // The texts of the lines, in order.
    std::vector<std::string> Texts() const;
    // Whether a line's first line is `text` exactly.
    bool Logged(const std::string& text) const;
    // Whether the lines' first lines hold `texts` in this order, other lines between them allowed; the
    // first text missing is reported.
    bool LoggedInOrder(const std::vector<std::string>& texts, std::string* missing = nullptr) const;
};

// Runs the program (the installed launcher by default) with the arguments and waits for it, once
// every launcher an earlier run left behind has ended.
Outcome RunLauncher(const std::vector<std::string>& arguments, const std::string& program = {});

// Waits, up to a minute, until the question answers true; false when it never did.
bool Eventually(const std::function<bool()>& question);

// Whether a launcher, or a check it left running after it (whose lines then follow in the log), is
// still there.
bool LauncherRuns();

// The text as the log's banner of it shows it.
std::string Banner(const std::string& text, char fill);

}  // namespace qel::supervisor::testing
