// Runs the launcher utilities that depend on process 1 and on system folders, step by step as its
// arguments say, one output line per question:
//   is-systemd       "true", "false", or "error" when the answer cannot be read
//   resolve:<name>   the path ResolvePath finds, or the error's text
//   hide:<folder>    an empty tmpfs over the folder, in a mount namespace of the probe's own
//   show:<folder>    the folder as it was
// Needs root for hide and show.

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <exception>
#include <string_view>

#include "supervisor/utils/utils.h"

namespace {

bool g_ownMounts = false;

bool Hide(const char* folder) {
    if (!g_ownMounts) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        g_ownMounts = true;
    }
    return mount("probe", folder, "tmpfs", 0, "mode=0755") == 0;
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
                return 2;
        } else if (step.starts_with("show:")) {
            if (umount(argv[i] + 5) != 0)
                return 2;
        } else {
            return 2;
        }
    }
    return 0;
}
