#pragma once

// FirewallAddRule: `-F --add-rule [--name <string>] [--action <action>] [--protocol <proto>]
// [--direction <dir>] [--remote <remote>] [--local <local>] [--at <index>]`, a new packet rule of the
// firewall task placed at the position. An option not given is an empty text (firewall_action.h).

#include <cstdint>
#include <string>

#include "remote_actions/firewall/firewall_action.h"

namespace qel::remote_actions {

class FirewallAddRule : public FirewallAction {
public:
    explicit FirewallAddRule(ozu::IServiceLocator* locator) : FirewallAction(locator) {}

    // The command with the words as typed and the position (kNoPosition: at the end). Throws
    // InternalOzuException "Cannot create instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& name,
                                         const std::string& action, const std::string& protocol,
                                         const std::string& direction, const std::string& remote,
                                         const std::string& local, std::uint32_t position);

    void SetName(const std::string& name) { m_name = name; }
    void SetAction(const std::string& action) { m_action = action; }
    void SetProtocol(const std::string& protocol) { m_protocol = protocol; }
    void SetDirection(const std::string& direction) { m_direction = direction; }
    void SetRemote(const std::string& remote) { m_remote = remote; }
    void SetLocal(const std::string& local) { m_local = local; }
    void SetPosition(std::uint32_t position) { m_position = position; }

    const std::string& Name() const { return m_name; }
    const std::string& Action() const { return m_action; }
    const std::string& Protocol() const { return m_protocol; }
    const std::string& Direction() const { return m_direction; }
    const std::string& Remote() const { return m_remote; }
    const std::string& Local() const { return m_local; }
    std::uint32_t Position() const { return m_position; }

protected:
    result_t ModifySettings(settings::FirewallSettings& settings) override;

private:
    std::string m_name;
    std::string m_action;
    std::string m_protocol;
    std::string m_direction;
    std::string m_remote;
    std::string m_local;
    std::uint32_t m_position = kNoPosition;
};

}  // namespace qel::remote_actions
