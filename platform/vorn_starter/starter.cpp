#include "platform/vorn_starter/starter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace vorn_starter {
namespace {

// The service's place relative to the starter's folder, from the build's install layout.
constexpr char kServiceFromStarter[] = VORN_SERVICE_FROM_STARTER;
constexpr int kCannotRun = 127;

}  // namespace

std::filesystem::path ServiceOfTree(const std::filesystem::path& starter) {
    return (starter.parent_path() / kServiceFromStarter).lexically_normal();
}

int RunStarter(int argc, char** argv) {
    std::error_code error;
    // The file this process runs, links resolved: a starter reached through a link into a tree runs
    // that tree's service.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "vorn-starter: cannot find its own executable: %s\n", error.message().c_str());
        return kCannotRun;
    }
    const std::string service = ServiceOfTree(self).string();
    std::vector<char*> arguments = {const_cast<char*>(service.c_str())};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    arguments.push_back(nullptr);
    ::execv(service.c_str(), arguments.data());
    std::fprintf(stderr, "vorn-starter: cannot run %s: %s\n", service.c_str(), std::strerror(errno));
    return kCannotRun;
}

}  // namespace vorn_starter
