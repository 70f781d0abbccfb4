/*
 * Moves one thread between control groups. Adding writes to the named group; removal cuts the last
 * component off the same path and writes to the parent, since a thread leaves a group by joining
 * another. Both refuse an empty name.
 */
#include "platform/cgroups/cgroups_controller.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ozu/fs/unique_fd.h"

namespace platform {

std::string CgroupsController::GroupPath(const ozu::types::string8_t& cgroup) const {
    const std::string_view group = cgroup.view();
    if (!group.empty() && group.front() == '/') {
        return std::string(group);
    }
    return m_root + "/" + std::string(group);
}

result_t CgroupsController::WriteThread(const std::string& group, pid_t tid) const {
    const std::string threads = group + "/cgroup.threads";
    const ozu::filesystem::UniqueFd file(::open(threads.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        return ozu::ResultFromErrno(errno);
    }
    const std::string text = std::to_string(tid) + "\n";
    const ssize_t written = ::write(file.Get(), text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size())) {
        // Only a negative count sets errno; a short write does not, so EIO stands for it.
        return ozu::ResultFromErrno(written < 0 ? errno : EIO);
    }
    return ozu::sOk;
}

result_t CgroupsController::AddToCgroup(const ozu::types::string8_t& cgroup, pid_t tid) {
    if (cgroup.empty()) {
        return ozu::eInvalidArgument;
    }
    return WriteThread(GroupPath(cgroup), tid);
}

result_t CgroupsController::RemoveFromCgroup(const ozu::types::string8_t& cgroup, pid_t tid) {
    if (cgroup.empty()) {
        return ozu::eInvalidArgument;
    }
    std::string group = GroupPath(cgroup);
    const auto slash = group.find_last_of('/');
    // The relative name a/b becomes /sys/fs/cgroup/a/b and is cut to /sys/fs/cgroup/a. An absolute
    // /a has its only slash at 0, which leaves no parent to name, so it is refused.
    if (slash == std::string::npos || slash == 0) {
        return ozu::eInvalidArgument;
    }
    group.resize(slash);
    return WriteThread(group, tid);
}

}  // namespace platform
