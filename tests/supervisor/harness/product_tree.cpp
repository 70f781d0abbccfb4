#include "tests/supervisor/harness/product_tree.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "supervisor/utils/utils.h"

namespace qel::supervisor::testing {
namespace {

void WaitUntilGone(pid_t pid) {
    // The server is a daemon: the sandbox's process 1 reaps it.
    while (::kill(pid, 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

ProductTree::ProductTree(const std::string& suffix) : m_tree(ProductPaths().VersionedPatch(suffix)) {
    const std::filesystem::path wdserver = m_tree.Wdserver().string();
    std::filesystem::create_directories(wdserver.parent_path());
    std::filesystem::copy_file(SUPERVISOR_WDSERVER_STAND_IN, wdserver,
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path current = Current().Root().string();
    std::filesystem::remove(current);
    std::filesystem::create_directory_symlink(m_tree.Root().string(), current);
}

ProductTree::~ProductTree() {
    if (m_wdserver > 0 && ::kill(m_wdserver, SIGKILL) == 0)
        WaitUntilGone(m_wdserver);
    std::filesystem::remove(ProductPaths().WdserverPidFile().string());
    std::filesystem::remove(Current().Root().string());
    std::filesystem::remove_all(m_tree.Root().string());
}

pid_t ProductTree::StartWdserver(std::chrono::milliseconds linger) {
    const Path pidFile = ProductPaths().WdserverPidFile();
    const CmdResult started = RunCmd(m_tree.Wdserver(), pidFile, std::to_string(linger.count()));
    EXPECT_EQ(started.exitCode, 0) << started.command;
    std::ifstream(pidFile.string()) >> m_wdserver;
    return m_wdserver;
}

bool ProductTree::WdserverAlive() const {
    return m_wdserver > 0 && ::kill(m_wdserver, 0) == 0;
}

}  // namespace qel::supervisor::testing
