// Runs the launcher utilities that depend on process 1 and on system folders, step by step as its
// arguments say, one output line per question:
//   is-systemd       "true", "false", or "error" when the answer cannot be read
//   resolve:<name>   the path ResolvePath finds, or the error's text
//   hide:<folder>    an empty tmpfs over the folder, in a mount namespace of the probe's own
//   show:<folder>    the folder as it was
// Folders still hidden at the end are shown again before the probe exits (a sanitizer's exit
// checks read /proc). Needs root for hide and show.

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "supervisor/utils/utils.h"

namespace {

bool g_ownMounts = false;
std::vector<std::string> g_hidden;

bool Hide(const char* folder) {
    if (!g_ownMounts) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        g_ownMounts = true;
    }
    if (mount("probe", folder, "tmpfs", 0, "mode=0755") != 0)
        return false;
    g_hidden.emplace_back(folder);
    return true;
}

bool Show(const char* folder) {
    if (umount(folder) != 0)
        return false;
    std::erase(g_hidden, folder);
    return true;
}

int Finish(int status) {
    std::fflush(stdout);
    while (!g_hidden.empty()) {
        umount(g_hidden.back().c_str());
        g_hidden.pop_back();
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = argv[i];
        if (step == "is-systemd") {
            try {
                std::puts(qel::supervisor::IsSystemd() ? "true" : "false");
            } catch (const std::exception&) {
                std::puts("error");
            }
        } else if (step.starts_with("resolve:")) {
            try {
                std::puts(qel::supervisor::ResolvePath(argv[i] + 8).c_str());
            } catch (const std::exception& error) {
                std::puts(error.what());
            }
        } else if (step.starts_with("hide:")) {
            if (!Hide(argv[i] + 5))
                return Finish(2);
        } else if (step.starts_with("show:")) {
            if (!Show(argv[i] + 5))
                return Finish(2);
        } else {
            return Finish(2);
        }
    }
    return Finish(0);
}
