#pragma once

// The interfaces between the control tool's run and its commands: a parser (made by the selected row of
// the command table) checks the command's arguments and builds the action; the action runs against the
// service's remote locator. Both live on the run's thread for the one command.

#include "control/command_interfaces/command_result.h"
#include "ozu/rtl/object.h"

namespace qel::remote_actions {

class IAction : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xBF4341D0);

    // Runs the command; the locator is the service's, on the far side of the control connection.
    virtual CommandResult Exec(ozu::IServiceLocator* remoteLocator) = 0;
    // Reserved operations that no command overrides and the run does not call.
    virtual bool Reserved1() { return false; }
    virtual bool Reserved2() { return true; }

protected:
    ~IAction() = default;
};

class IParser : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xD73D0E31);

    // The action of the parsed command line; throws the syntax, path, task-identifier,
    // missing-parameter and key-value exceptions of command_exceptions.h.
    virtual ozu::objptr_t<IAction> Parse() const = 0;

protected:
    ~IParser() = default;
};

}  // namespace qel::remote_actions
