/*
 * Runs the launcher as a child process and turns what it added to the shared log into an Outcome
 * that tests can query. RunLauncher first waits until no launcher is left, notes the log's size,
 * runs the program, then reads from that offset and splits the text into LogLine entries. The
 * Outcome queries compare just the first line of each entry, so output attached to an entry does
 * not disturb a match.
 */
#include "tests/supervisor/harness/launcher_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "supervisor/paths/paths.h"
#include "tests/supervisor/utils/log_capture.h"

namespace qel::supervisor::testing {

std::string_view LogLine::Head() const {
    // Without a newline, find gives npos and substr keeps the whole text. The view points into
    // this LogLine and must not outlive it.
    return std::string_view(text).substr(0, text.find('\n'));
}

std::vector<std::string> Outcome::Texts() const {
    std::vector<std::string> texts;
    for (const LogLine& line : lines)
        texts.push_back(line.text);
    return texts;
}

bool Outcome::Logged(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) { return line.Head() == text; });
}

bool Outcome::LoggedInOrder(const std::vector<std::string>& texts, std::string* missing) const {
    auto line = lines.begin();
    for (const std::string& text : texts) {
        line = std::find_if(line, lines.end(),
                            [&](const LogLine& candidate) { return candidate.Head() == text; });
        if (line == lines.end()) {
            if (missing != nullptr)
                *missing = text;
            return false;
        }
        // Moves past the match, so a text listed twice needs two separate log lines.
        ++line;
    }
    return true;
}

Outcome RunLauncher(const std::vector<std::string>& arguments, const std::string& program) {
    // The checks an earlier start left running write to the log until they end: their lines are not
    // this run's.
    EXPECT_TRUE(Eventually([] { return !LauncherRuns(); }));
    const std::string log = ProductPaths().LauncherLog().string();
    // The size before the run is where this run's lines begin; a log not yet created counts as 0.
    const auto before = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
    std::vector<std::string> words{
        program.empty() ? (ProductPaths().ProductDir() / "libexec/launcher").string() : program};
    words.insert(words.end(), arguments.begin(), arguments.end());

    Outcome outcome;
    std::ostringstream console;
    {
        LogCapture ours;
        outcome.exitCode = RunCmd(words, &console).exitCode;
    }
    outcome.console = console.str();
    std::ifstream file(log);
    file.seekg(static_cast<std::streamoff>(before));
    outcome.log.assign(std::istreambuf_iterator<char>(file), {});

    static const std::regex kLine(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) launcher \{pid:(\d+)\}: (.*))");
    std::istringstream lines(outcome.log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch parts;
        // A line such as "2024-03-01 10:00:00 launcher {pid:42}: Done" gives pid "42" and text
        // "Done"; a line of another form continues the entry before it.
        if (std::regex_match(line, parts, kLine)) {
            outcome.lines.push_back({parts[2], parts[3]});
        } else if (!outcome.lines.empty()) {
            // A text of several lines, or what a program the launcher ran wrote to the log.
            outcome.lines.back().text += "\n" + line;
        }
        // Before this run's first line, only the integrity checks that an earlier run left in the
        // background write to the log: their output is not this run's.
    }
    return outcome;
}

bool Eventually(const std::function<bool()>& question) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The question is asked before the clock is checked, so it gets at least one try.
    while (!question()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool LauncherRuns() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // An entry without a readable comm, such as a process that has just ended, fails getline
        // and is skipped.
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "launcher")
            return true;
    }
    return false;
}

std::string Banner(const std::string& text, char fill) {
    // A text of 4 characters gets 37 fill characters on each side, 80 in all; one of 5 gets 36 and
    // ends at 79. The text must not exceed 78 characters, as the subtraction is unsigned.
    const std::string run((78 - text.size()) / 2, fill);
    return run + " " + text + " " + run;
}

}  // namespace qel::supervisor::testing
