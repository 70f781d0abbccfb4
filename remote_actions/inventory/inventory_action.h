#pragma once

// InventoryAction: the base of the commands that list what the host holds, its applications, their
// categories and its devices, as text or with `--json` as JSON. Made by its parser through the local
// locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <iostream>
#include <ostream>

#include "control/command_interfaces/action.h"
#include "control/create_action/create_action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class InventoryAction : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                        public ozu::object::Ifaces<IAction> {
public:
    explicit InventoryAction(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    void SetJsonOutput() { m_json = true; }
    bool JsonOutput() const { return m_json; }

    // Where the commands that print as they run write: standard output unless a test says otherwise.
    void SetOutput(std::ostream& out) { m_out = &out; }

protected:
    // A new Command, printing JSON when json is set. Throws InternalOzuException "Cannot create
    // instance" when the object cannot be made.
    template <class Command>
    static ozu::objptr_t<IAction> CreateWithJson(ozu::IServiceLocator* locator, bool json) {
        auto command = control::CreateAction<Command>(locator);
        if (json) {
            command->SetJsonOutput();
        }
        return command;
    }

    std::ostream& Out() const noexcept { return *m_out; }

private:
    bool m_json = false;
    std::ostream* m_out = &std::cout;
};

}  // namespace qel::remote_actions
