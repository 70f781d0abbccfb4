#pragma once
// A version tree made by hand in the data folder: a real copy of the product as the sandbox installed
// it (its own files, so that its watchdog server is a file of its own), with its own version in its
// manifest and its own application settings, linked in the data folder as the test says. The object
// stops a watchdog server it started and removes its link and its tree. Needs the sandbox.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "supervisor/paths/paths.h"

namespace qel::supervisor::testing {

class ProductTree {
public:
    // The tree <data folder>/<version>_<suffix>, linked as `link` (none when null).
    explicit ProductTree(const std::string& suffix = "test", const std::string& version = DefaultVersion(),
                         const char* link = "install-current");
    ProductTree(const ProductTree&) = delete;
    ProductTree& operator=(const ProductTree&) = delete;
    ~ProductTree();

    static std::string DefaultVersion();

    // The tree's own root, the name of its folder in the data folder, and the tree as install-current.
    const PatchPaths& Tree() const noexcept { return m_tree; }
    std::string Name() const { return m_tree.Root().filename().string(); }
    PatchPaths Current() const { return ProductPaths().InstallCurrent(); }
    // The tree's application settings, with the trace level given (none: the settings' default).
    void WriteAppSettings(const std::optional<std::string>& traceLevel) const;
    // Replaces a file of the tree, named by its path below the tree's product folder.
    void Replace(const std::string& file, const std::string& content) const;

    // Starts the tree's watchdog server with a service that ends `linger` after it is told to stop; the
    // pid file names the server when this returns.
    pid_t StartWdserver(std::chrono::milliseconds linger = {});
    // Whether the server started last still exists.
    bool WdserverAlive() const;

private:
    PatchPaths m_tree;
    std::string m_link;
    pid_t m_wdserver = 0;
};

// Ends the process: SIGTERM, then SIGKILL when it is still there after `patience`; returns once it
// has gone. The sandbox's process 1 reaps it.
void EndProcess(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(150));

}  // namespace qel::supervisor::testing
