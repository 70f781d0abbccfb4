#pragma once
// A version tree made by hand in the data folder and linked as install-current, with the stand-in
// watchdog server (wdserver_stand_in.cpp) copied to its libexec/wdserver, so that the launcher sees
// a running product exactly where it looks for one. The object removes the link and the tree and
// ends a server it started. Needs the sandbox.

#include <sys/types.h>

#include <chrono>
#include <string>

#include "supervisor/paths/paths.h"

namespace qel::supervisor::testing {

class ProductTree {
public:
    explicit ProductTree(const std::string& suffix = "test");
    ProductTree(const ProductTree&) = delete;
    ProductTree& operator=(const ProductTree&) = delete;
    ~ProductTree();

    // The tree's own root, and the tree as install-current.
    const PatchPaths& Tree() const noexcept { return m_tree; }
    PatchPaths Current() const { return ProductPaths().InstallCurrent(); }

    // Starts the tree's watchdog server, which has written the pid file when this returns; it ends
    // `linger` after a SIGTERM.
    pid_t StartWdserver(std::chrono::milliseconds linger = {});
    // Whether the server started last still exists.
    bool WdserverAlive() const;

private:
    PatchPaths m_tree;
    pid_t m_wdserver = 0;
};

}  // namespace qel::supervisor::testing
