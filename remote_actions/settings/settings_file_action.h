#pragma once

// SettingsFileAction: the base of the settings commands (`-T --get-settings`, `--set-settings`,
// `--get-app-settings`, `--set-app-settings`, `--export-settings`, `--import-settings` and the
// container and network ones), each of which may name a settings file: the file they write, or the
// file they read. The path is kept as typed and opened only when the command runs. Made by its parser
// through the local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <string>

#include "control/command_interfaces/action.h"
#include "control/create_action/create_action.h"
#include "ozu/object/object.h"
#include "qel_common/tools/path_info/path_info.h"

namespace qel::remote_actions {

class SettingsFileAction : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                           public ozu::object::Ifaces<IAction> {
public:
    explicit SettingsFileAction(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The path's bytes as typed; empty for none.
    void SetFile(const std::string& file);
    const NativePath& File() const { return m_file; }

protected:
    // A new Command with the file. Throws InternalOzuException "Cannot create instance" when the
    // object cannot be made.
    template <class Command>
    static ozu::objptr_t<Command> CreateWithFile(ozu::IServiceLocator* locator, const std::string& file) {
        auto command = control::CreateAction<Command>(locator);
        command->SetFile(file);
        return command;
    }

private:
    NativePath m_file;
};

}  // namespace qel::remote_actions
