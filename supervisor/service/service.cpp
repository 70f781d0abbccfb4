/*
 * Turns each service operation into a run of the init system's own tool, whose path the
 * constructor has looked up. Enable, Disable, Start and Stop throw through Check when the tool
 * fails, while Restart uses LogFailure and lets the caller go on.
 */
#include "supervisor/service/service.h"

#include "supervisor/utils/log.h"

namespace qel::supervisor {

InitService::InitService(std::string name)
    : BaseService(std::move(name)),
      m_serviceTool(ResolvePath("service")),
      m_registrationTool(ResolvePath("chkconfig")) {}

void InitService::Enable() {
    RunCmd(m_registrationTool, "--add", Name()).Check();
}

void InitService::Disable() {
    RunCmd(m_registrationTool, "--del", Name()).Check();
}

void InitService::Start() {
    RunCmd(m_serviceTool, Name(), "start").Check();
}

void InitService::Stop() {
    RunCmd(m_serviceTool, Name(), "stop").Check();
}

std::string InitService::RestartCommand() const {
    return Format("service %1% restart", Name());
}

void InitService::Restart() {
    RunCmd(m_serviceTool, Name(), "restart").LogFailure();
}

SystemdService::SystemdService(std::string name)
    : BaseService(std::move(name)), m_tool(ResolvePath("systemctl")) {}

// Any nonzero status counts as not enabled, also for a unit systemctl does not know: Enable then
// still runs the tool and Disable does nothing.
bool SystemdService::IsEnabled() const {
    return RunCmd(m_tool, "is-enabled", Name()).exitCode == 0;
}

void SystemdService::Enable() {
    if (!IsEnabled())
        RunCmd(m_tool, "enable", Name()).Check();
}

void SystemdService::Disable() {
    if (IsEnabled())
        RunCmd(m_tool, "disable", Name()).Check();
}

void SystemdService::Start() {
    RunCmd(m_tool, "start", Name()).Check();
}

void SystemdService::Stop() {
    RunCmd(m_tool, "stop", Name()).Check();
}

std::string SystemdService::RestartCommand() const {
    return Format("systemctl restart %1%", Name());
}

// try-restart leaves a stopped unit stopped, whereas the restart named by RestartCommand would
// start it.
void SystemdService::Restart() {
    RunCmd(m_tool, "try-restart", Name()).LogFailure();
}

std::unique_ptr<BaseService> CreateService(const std::string& name) {
    if (IsSystemd())
        return std::make_unique<SystemdService>(name);
    return std::make_unique<InitService>(name);
}

}  // namespace qel::supervisor
