#pragma once

// SettingsFileAction: the base of the settings commands (`-T --get-settings`, `--set-settings`,
// `--get-app-settings`, `--set-app-settings`, `--export-settings`, `--import-settings` and the
// container and network ones), each of which may name a settings file: the file they write, or the
// file they read. The path is kept as typed and opened only when the command runs. Made by its parser
// through the local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <string>
#include <vector>

#include "control/command_interfaces/action.h"
#include "control/create_action/create_action.h"
#include "ozu/object/object.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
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
    // The record as settings text (only the settings and sections that names selects, when there are
    // names) or as JSON, returned, or written into File() with nothing returned. The text form opens
    // the file first, the JSON form once its text is complete, so that a failing JSON writer leaves
    // the file as it was. Throws InvalidSettingsException UnknownSettings1 for names that match
    // nothing (the file then empty), InvalidPathException for a file that cannot be opened,
    // std::ios_base::failure for a failed write and ozu::CheckResultFailedException from the writers.
    std::string WriteRecord(const ozu::any_struct_t& record, const std::vector<std::string>& names,
                            bool json) const;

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
