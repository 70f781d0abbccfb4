#pragma once

// FirewallAction: the base of the firewall's editing commands (`-F --add-rule`, `--del-rule`,
// `--move-rule`, `--add-zone`, `--del-zone`), which change the settings of the service's firewall task.
// A command keeps the words of its command line as typed and judges them only when it runs. Made by
// its parser through the local locator (REQUIRES: an allocator and a tracer), run once on the run's
// thread.

#include <cstdint>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

// The position of a rule whose command line gives no --at: after the last rule.
inline constexpr std::uint32_t kNoPosition = 0xFFFFFFFF;

class FirewallAction : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                       public ozu::object::Ifaces<IAction> {
public:
    explicit FirewallAction(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // Throws UnsupportedProductFunctionException: the firewall's editing is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
