#pragma once

// CreateTask: `-T --create-task <name> --type <type> [--file <file>] [--json]`. Builds the default
// settings of the type, merges the settings file into them (settings text, or JSON with --json), and
// asks the task manager to create the task under the name; prints the new task's id. The file is read
// here, with the tool's own permissions; only the finished record travels. Made by its parser through
// the local locator (REQUIRES: an allocator, a tracer and the settings records' meta information),
// run once on the run's thread.

#include <string>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"

namespace qel::remote_actions {

class CreateTask : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                   public ozu::object::Ifaces<IAction> {
public:
    explicit CreateTask(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The new task's name, checked by the parser.
    void SetTask(const ozu::types::string16_t& task);
    // The type name, checked when the command runs.
    void SetType(const ozu::types::string16_t& type);
    // The settings file as typed, relative to the working directory; empty for none.
    void SetFile(const std::string& file);
    // --json: the settings file is JSON.
    void SetJsonOutput();

    // Throws TaskManagementException for an unknown type before anything else happens,
    // InvalidSettingsException for a file that is missing, unreadable or refused by the settings (the
    // service is not asked then) and for settings the service refuses, the task exceptions of the
    // service's refusals and ozu::CheckResultFailedException when the task manager cannot be had.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    // Applies the settings file to the settings.
    void MergeFile(ozu::any_struct_t& settings) const;

    ozu::types::string16_t m_task;
    ozu::types::string16_t m_type;
    ozu::types::string8_t m_file;
    bool m_json = false;
};

}  // namespace qel::remote_actions
