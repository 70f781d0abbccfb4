/*
 * Builds a separate version tree by copying the installed product, then rewrites its manifest
 * version and settings and links it in the data folder. StartWdserver runs the copy's own server
 * and remembers its pid in m_wdserver, which WdserverAlive and the destructor rely on. Teardown
 * goes in reverse: the server ends first, then the link and the tree are removed.
 */
#include "tests/supervisor/harness/product_tree.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "supervisor/utils/utils.h"
#include "version/product_version.h"

namespace qel::supervisor::testing {
namespace {

namespace fs = std::filesystem;

bool Exists(pid_t pid) {
    // Signal 0 delivers nothing and just tests the pid. An ended process that nobody has reaped
    // still counts as existing.
    return ::kill(pid, 0) == 0;
}

}  // namespace

void EndProcess(pid_t pid, std::chrono::seconds patience) {
    // Zero and negative pids would make kill address process groups, so they are turned away here.
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (Exists(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This kill is also the test for a timeout: it fails when the process went in time, and
    // succeeds when the process outlasted its patience, which is recorded as a test failure.
    if (::kill(pid, SIGKILL) == 0) {
        ADD_FAILURE() << "process " << pid << " did not end after SIGTERM";
        while (Exists(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ProductTree::DefaultVersion() {
    return qel::version::kText;
}

ProductTree::ProductTree(const std::string& suffix, const std::string& version, const char* link)
    : m_tree("vorn", ProductPaths().DataDir() / (version + "_" + suffix)),
      m_link(link != nullptr ? link : "") {
    const fs::path product = ProductPaths().ProductDir().string();
    // The manifest lies two levels below the tree's product folder, so going up twice gives the
    // place to copy to.
    const fs::path copy = m_tree.Manifest().parent_path().parent_path().string();
    // Clears what an earlier tree of the same name may have left, so that the copy starts from
    // nothing.
    fs::remove_all(m_tree.Root().string());
    fs::create_directories(copy);
    fs::copy(product, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    std::ifstream in(m_tree.Manifest().string());
    std::stringstream manifest;
    manifest << in.rdbuf();
    in.close();
    // Opening the file for writing truncates it, so the manifest has been read in full before
    // this.
    std::ofstream(m_tree.Manifest().string()) << std::regex_replace(
        manifest.str(), std::regex("ProductVersion=[^\n]*"), "ProductVersion=" + version);
    WriteAppSettings(std::nullopt);

    if (!m_link.empty()) {
        const fs::path at = (ProductPaths().DataDir() / m_link).string();
        fs::remove(at);
        // The target is the bare folder name, so the link resolves relative to the data folder
        // that holds it.
        fs::create_directory_symlink(Name(), at);
    }
}

ProductTree::~ProductTree() {
    if (WdserverAlive())
        EndProcess(m_wdserver);
    std::error_code error;
    if (!m_link.empty()) {
        const fs::path at = (ProductPaths().DataDir() / m_link).string();
        // The link is removed only while it still names this tree; one that has since been pointed
        // at another version stays.
        if (fs::read_symlink(at, error) == Name())
            fs::remove(at);
    }
    fs::remove_all(m_tree.Root().string(), error);
}

void ProductTree::WriteAppSettings(const std::optional<std::string>& traceLevel) const {
    fs::create_directories(m_tree.StorageDir().string());
    std::ofstream file(m_tree.AppSettings().string());
    file << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    if (traceLevel)
        file << "<TraceLevel>" << *traceLevel << "</TraceLevel>\n";
    file << "<UseSyslog>No</UseSyslog>\n";
}

void ProductTree::Replace(const std::string& file, const std::string& content) const {
    const fs::path path = fs::path(m_tree.Manifest().parent_path().parent_path().string()) / file;
    // Read before the removal, because the new file starts with default permissions and would
    // lose, for example, an executable bit.
    const fs::perms mode = fs::status(path).permissions();
    fs::remove(path);
    std::ofstream(path) << content;
    fs::permissions(path, mode);
}

pid_t ProductTree::StartWdserver(std::chrono::milliseconds linger) {
    const std::string pidFile = ProductPaths().WdserverPidFile().string();
    const std::string server = m_tree.Wdserver().string();
    // A linger of 1500 ms becomes "sleep 1.500000" in the TERM trap. The short sleeps of the loop
    // let the shell get to the trap soon after the signal.
    const std::string service = "trap 'sleep " + std::to_string(linger.count() / 1000.0) +
                                "; exit 0' TERM; while :; do sleep 0.1; done";
    // The stand-in service never registers, so its start is never reported: the server runs in the
    // foreground of a process of its own, which the sandbox's first process reaps.
    std::filesystem::remove(pidFile);
    // The middle process exits at once and is collected by the waitpid below, which leaves the
    // server an orphan rather than a child of the test.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            const char* const words[] = {server.c_str(), "-p",           pidFile.c_str(), "--master-timeout",
                                         "off",          "--trace-file", "/dev/null",     "-e",
                                         "/bin/sh",      "-c",           service.c_str(), nullptr};
            ::execv(server.c_str(), const_cast<char* const*>(words));
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Reset on each round, so a pid file that is missing or still empty reads as 0 and the
        // wait goes on.
        m_wdserver = 0;
        std::ifstream(pidFile) >> m_wdserver;
        std::error_code error;
        // A pid alone is not enough: the process must already be executing this tree's own
        // wdserver file. Failed lookups count as not yet started.
        if (m_wdserver > 0 &&
            fs::equivalent(fs::read_symlink("/proc/" + std::to_string(m_wdserver) + "/exe", error), server,
                           error))
            return m_wdserver;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the watchdog server of " << server << " did not start";
    return m_wdserver;
}

bool ProductTree::WdserverAlive() const {
    return m_wdserver > 0 && Exists(m_wdserver);
}

}  // namespace qel::supervisor::testing
