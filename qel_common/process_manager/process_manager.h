#pragma once
// The platform's process information: who runs a process and what it runs.
//
// Any thread may call both interfaces; an IProcessInformation describes one process as it was
// when GetInformation of the manager found it, read again at each call.

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

#include <cstdint>

namespace qel::tools {

struct ProcessInfo {
    ozu::types::string16_t name;         // the "Name" of /proc/<pid>/status
    ozu::types::string16_t imagePath;    // the target of /proc/<pid>/exe
    ozu::types::string16_t commandLine;  // the arguments, separated by blanks
    uint32_t pid = 0;
    uint32_t parentPid = 0;
    uint32_t uid = 0;  // the owner: the effective user id
    uint32_t gid = 0;  // the effective group id
};

}  // namespace qel::tools

namespace process_manager {

// The process id inside a unique process id: its low 23 bits.
constexpr uint32_t GetPid(uint64_t uniquePid) noexcept {
    return static_cast<uint32_t>(uniquePid & 0x7FFFFF);
}

}  // namespace process_manager

class IProcessInformation : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x476789DC);

    // Fills `info`: 0, 0x80010102 when the process is gone, another errno result otherwise.
    virtual result_t GetInformation(qel::tools::ProcessInfo& info) = 0;

protected:
    ~IProcessInformation() = default;
};

class IProcessManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x476789DB);

    // The information object of a running process: 0, or 0x80010102 when there is none.
    virtual result_t GetInformation(uint32_t pid, IProcessInformation** process) = 0;

protected:
    ~IProcessManager() = default;
};
