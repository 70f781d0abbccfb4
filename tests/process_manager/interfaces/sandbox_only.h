#pragma once
// For tests that change users, groups and the product's folders: they run only where those are
// private, in the sandbox (root, its own pid namespace, the product's folders on fresh tmpfs).

#include <gtest/gtest.h>

#include <sys/statfs.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

namespace vorn_test {

inline bool InsideSandbox() {
    constexpr long kTmpfs = 0x01021994;
    struct statfs opt = {};
    return ::geteuid() == 0 && ::getppid() == 1 && ::statfs("/opt", &opt) == 0 && opt.f_type == kTmpfs;
}

// Run with a command from the tests: the sandbox's /etc is a copy, so these change nothing outside.
inline int RunCommand(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

}  // namespace vorn_test

// First statement of every test that needs the sandbox.
#define VORN_REQUIRE_SANDBOX()                                                                \
    do {                                                                                      \
        if (!::vorn_test::InsideSandbox())                                                    \
            GTEST_SKIP() << "changes users, groups and product folders: runs in the sandbox"; \
    } while (false)
