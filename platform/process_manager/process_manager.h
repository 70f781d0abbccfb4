#pragma once
// The process information behind IProcessManager, read from /proc/<pid>.
//
// Any thread may call both objects; they hold nothing but the pid.

#include "ozu/object/object.h"
#include "qel_common/process_manager/process_manager.h"

#include <string_view>

namespace platform::process_manager {

// Fills the numbers and the name of `info` from the text of a /proc/<pid>/status file: 0, or
// 0x80000046 when a field is missing or malformed.
result_t ParseStatus(std::string_view text, qel::tools::ProcessInfo& info);

class ProcessInformation : public ozu::ObjectRootEx<ozu::NoServiceStrategy>,
                           public ozu::object::Ifaces<IProcessInformation> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    void SetPid(uint32_t pid) noexcept { m_pid = pid; }
    result_t GetInformation(qel::tools::ProcessInfo& info) override;

private:
    uint32_t m_pid = 0;
};

class ProcessManager : public ozu::ObjectRootEx<ozu::NoServiceStrategy>,
                       public ozu::object::Ifaces<IProcessManager> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t GetInformation(uint32_t pid, IProcessInformation** process) override;
};

}  // namespace platform::process_manager

namespace platform {
// A new process manager with one reference in *out.
result_t CreateProcessManager(IProcessManager** out);
}  // namespace platform
