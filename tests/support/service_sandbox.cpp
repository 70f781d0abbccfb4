/*
 * Runs programs as child processes and turns how they end into test results. RunClient collects a
 * child's standard output through a pipe, reaps the child and splits the text into values.
 * SandboxService keeps its child's id in m_pid from Start, which waits for the ready marker, to
 * Stop, which ends and reaps it.
 */
#include "tests/support/service_sandbox.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "install/install_paths.h"

namespace vorn_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

}  // namespace

std::string ClientAnswer::operator[](const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? "<none>" : found->second;
}

std::vector<std::string> ClientAnswer::All(const std::string& name) const {
    std::vector<std::string> all;
    for (auto [at, end] = values.equal_range(name); at != end; ++at) {
        all.push_back(at->second);
    }
    return all;
}

void InstallProgram(const char* program, const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(program, path, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

ClientAnswer RunClient(const char* program, const char* user, std::vector<std::string> arguments) {
    int output[2];
    EXPECT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        // The groups are changed before the user, since an ordinary user has no right to change
        // them after setuid.
        if (user != nullptr) {
            const passwd* entry = ::getpwnam(user);
            if (entry == nullptr || ::initgroups(user, entry->pw_gid) != 0 || ::setgid(entry->pw_gid) != 0 ||
                ::setuid(entry->pw_uid) != 0) {
                // Statuses 4 and 5 stand apart from the 1 to 3 of RunClientProgram and
                // FetchOrExit.
                _exit(4);
            }
        }
        std::vector<char*> argv{const_cast<char*>(program)};
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        _exit(5);
    }
    ::close(output[1]);
    ClientAnswer answer;
    char buffer[4096];
    // Reading to the end comes before waitpid: a child that fills the pipe would otherwise block
    // on its write while the parent waits for it.
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        answer.text.append(buffer, static_cast<size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(answer.text);
    for (std::string line; std::getline(lines, line);) {
        // The first equals sign splits, so "a=b=c" gives the name a and the value b=c; a line
        // without one stays in text alone.
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            answer.values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    EXPECT_EQ(answer.status, 0) << answer.text;
    return answer;
}

void SandboxService::Start() {
    // A marker left by an earlier run would end the wait below at once.
    fs::remove(qel::install::kServiceReadyMarker.c_str());
    m_pid = ::fork();
    if (m_pid == 0) {
        std::freopen(m_log.c_str(), "w", stdout);
        std::freopen(m_log.c_str(), "a", stderr);
        ::execl(m_program.c_str(), m_program.c_str(), "--disable-watchdog", nullptr);
        _exit(127);
    }
    // Up to 600 rounds of 100 ms, about 60 seconds. waitpid with WNOHANG gives 0 while the child
    // runs, so a failed exec, status 127, ends the wait early too.
    for (int i = 0; i < 600 && !fs::exists(qel::install::kServiceReadyMarker.c_str()); ++i) {
        int status = 0;
        ASSERT_EQ(::waitpid(m_pid, &status, WNOHANG), 0)
            << "the service ended before it was ready: " << std::ifstream(m_log).rdbuf();
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(fs::exists(qel::install::kServiceReadyMarker.c_str())) << "the service did not get ready";
}

void SandboxService::Stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // Makes a later Stop, such as the destructor's, return at once.
    m_pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the service stopped with " << status;
}

}  // namespace vorn_test
