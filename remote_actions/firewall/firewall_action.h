#pragma once

// FirewallAction: the base of the firewall's editing commands (`-F --add-rule`, `--del-rule`,
// `--move-rule`, `--add-zone`, `--del-zone`), which change the settings of the service's firewall task.
// A command keeps the words of its command line as typed and judges them only when it runs. Made by
// its parser through the local locator (REQUIRES: an allocator and a tracer), run once on the run's
// thread.

#include <cstdint>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "qel_common/settings/firewall_settings.h"

namespace qel::remote_actions {

// The position of a rule whose command line gives no --at: after the last rule.
inline constexpr std::uint32_t kNoPosition = 0xFFFFFFFF;

class FirewallAction : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                       public ozu::object::Ifaces<IAction> {
public:
    explicit FirewallAction(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // Reads the firewall task's settings, lets the command change them and writes them back whole;
    // empty text and code 0. Throws UnsupportedProductFunctionException when the product has no
    // firewall task, TaskBlockedByPolicyException when a policy locks its settings,
    // ozu::CheckResultFailedException when the service cannot be asked or refuses the settings, and
    // the command's own refusals, which send nothing.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    // Changes the settings in place, or throws to refuse the command's words.
    virtual result_t ModifySettings(settings::FirewallSettings& settings) = 0;
};

}  // namespace qel::remote_actions
