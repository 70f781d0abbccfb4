#pragma once

// EventQuery: `-E --query [<filter>] [-n <number>] [--db <db-file>] [--file <file>] [--json]`, the
// stored events that the filter selects, the last `lastCount` of them when it is not 0, from the
// service's own store or from an events database file, as text or JSON, to standard output or a file.
// Made by its parser through the local locator (REQUIRES: an allocator and a tracer), run once on the
// run's thread.

#include <string>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "qel_common/events/query_filter.h"
#include "qel_common/tools/path_info/path_info.h"

namespace qel::remote_actions {

class EventQuery : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                   public ozu::object::Ifaces<IAction> {
public:
    explicit EventQuery(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command with the paths as typed (empty: standard output, the service's own store), a copy of
    // the filter and JSON output when json is set. Throws InternalOzuException "Cannot create
    // instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& outputFile,
                                         const std::string& databaseFile, const QueryFilter& filter,
                                         bool json);

    const NativePath& OutputPath() const { return m_outputPath; }
    const NativePath& DatabasePath() const { return m_databasePath; }
    const QueryFilter& Filter() const { return m_filter; }
    bool JsonOutput() const { return m_json; }

    // Lists the events on the output: the count line first with lastCount (text only), each event's
    // block and an empty line, or a JSON array. Throws InvalidPathException for a database file that
    // is not there (before the output file is opened) and an output file that cannot be written,
    // ActionInvalidResultException "Unknown Error(<code>)" for a failed store, and the failures of the
    // connection. An unreadable events database is the text "Could not read events from storage. ..."
    // with sCommandFailed, a runtime error (a date without local time) its text with eFail; what was
    // written stays written.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    QueryFilter m_filter;
    NativePath m_databasePath;
    NativePath m_outputPath;
    bool m_json = false;
};

}  // namespace qel::remote_actions
