#pragma once
// The system services the launcher registers, starts, stops and restarts, through whichever init
// system the machine runs: systemd with systemctl, or SysV init with service and chkconfig.
// CreateService looks at the init system once; callers use only BaseService. The objects build the
// command lines; RunCmd runs and logs them, CmdResult judges them.
//
// The objects hold nothing that changes after construction; each operation blocks the launcher's
// thread while its tool runs.

#include <memory>
#include <string>

#include "supervisor/utils/utils.h"

namespace qel::supervisor {

class Service {
public:
    virtual ~Service() = default;
};

// One service by its name, passed to the tools as one argument exactly as given.
class BaseService : public Service {
public:
    explicit BaseService(std::string name) : m_name(std::move(name)) {}

    const std::string& Name() const noexcept { return m_name; }

    // Registers the service to start at boot. Throws "Cmd: %1% failed with exit code %2%".
    virtual void Enable() = 0;
    // Unregisters it. Throws as Enable.
    virtual void Disable() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // The command line a person or script runs to restart the service; runs nothing.
    virtual std::string RestartCommand() const = 0;
    // Restarts the service; a failure is logged only.
    virtual void Restart() = 0;

private:
    std::string m_name;
};

// SysV init: `service <name> start|stop|restart`, `chkconfig --add|--del <name>`.
class InitService final : public BaseService {
public:
    // Throws std::runtime_error "service not found" or "chkconfig not found".
    explicit InitService(std::string name);

    void Enable() override;
    void Disable() override;
    void Start() override;
    void Stop() override;
    std::string RestartCommand() const override;
    void Restart() override;

private:
    Path m_serviceTool;
    Path m_registrationTool;
};

// systemd: `systemctl enable|disable|start|stop|try-restart <name>`; enabling and disabling ask
// `is-enabled` first and act only when the answer differs.
class SystemdService final : public BaseService {
public:
    // Throws std::runtime_error "systemctl not found".
    explicit SystemdService(std::string name);

    void Enable() override;
    void Disable() override;
    void Start() override;
    void Stop() override;
    std::string RestartCommand() const override;
    void Restart() override;

private:
    bool IsEnabled() const;

    Path m_tool;
};

// A SystemdService when process 1 is systemd, else an InitService. Throws what IsSystemd and the
// constructors throw.
std::unique_ptr<BaseService> CreateService(const std::string& name);

}  // namespace qel::supervisor
