#pragma once

// GetSchedule: `-T --get-schedule <task id or name> [--file <file>] [--json]`. Prints the task's
// schedule as name=value lines, or as a JSON object of strings, to standard output or into a file: the
// rule type by its name, the missed-start flag as Yes or No, and for a rule without a start of its own
// (Manual, BR, PS) the rule type alone. Made by its parser through the local locator (REQUIRES: an
// allocator, a tracer, the meta information and the storage services), run once on the run's thread.

#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"

namespace qel::remote_actions {

class GetSchedule : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                    public ozu::object::Ifaces<IAction> {
public:
    explicit GetSchedule(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command for the task as typed (in the locale's encoding), the file only when it is not
    // empty, JSON output when json is set. Throws InternalOzuException when it cannot be made and
    // std::bad_cast for a task that is no text in the locale's encoding.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const char* task, bool json,
                                         const char* file);

    void SetTask(const ozu::types::string16_t& task);
    // Where the schedule goes, relative to the working directory; standard output without one.
    void SetFile(const std::string& file);
    void SetJsonOutput();

    const ozu::types::string16_t& Task() const { return m_task; }
    const ozu::types::string8_t& File() const { return m_file; }
    bool Json() const { return m_json; }

    // The schedule as the result text, or empty with a file. Throws TaskManagementException for an
    // unknown task, a task without a schedule and a service that is not ready,
    // TaskBlockedByPolicyException, ActionInvalidResultException "Could not get schedule" for any other
    // refusal, InvalidPathException for a file that cannot be written and
    // ozu::CheckResultFailedException when the task manager or the storage services cannot be had.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    // The tree into the file, as JSON or as name=value lines.
    void WriteFile(const boost::property_tree::ptree& tree) const;

    ozu::types::string16_t m_task;
    ozu::types::string8_t m_file;
    bool m_json = false;
};

}  // namespace qel::remote_actions
