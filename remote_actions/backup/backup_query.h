#pragma once

// BackupQuery: `-B --query [<filter>] [-n <limit>] [--json]`, the objects of the backup storage that
// the filter selects, the last `lastCount` of them when it is not 0, as text or JSON. Made by its parser
// through the local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <utility>

#include <json/value.h>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "qel_common/backup/backup_storage.h"
#include "qel_common/events/query_filter.h"

namespace qel::remote_actions {

class BackupQuery : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                    public ozu::object::Ifaces<IAction> {
public:
    explicit BackupQuery(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command over the filter, printing JSON when json is set. Throws InternalOzuException
    // "Cannot create instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, QueryFilter&& filter, bool json);

    // Takes the conditions, the limit, the offset and the count of last records; no ordering.
    void SetFilter(QueryFilter&& filter);
    void SetJsonOutput() { m_json = true; }

    const QueryFilter& Filter() const { return m_filter; }
    bool JsonOutput() const { return m_json; }

    // The matching objects, each as its ObjectId line and field block or, with JSON output, as one
    // styled array; "No files in Storage for this query" with code 1 when none match. Throws
    // CheckResultFailedException when the backup manager is not there or refuses the query (0x80000045
    // for a caller without the Admin or Auditor role), ozu::datetime::TimeSystemError for a time
    // without a local representation (nothing is listed then).
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    QueryFilter m_filter;
    bool m_json = false;
};

// One stored object as a JSON object of strings: AddTime (local "%Y-%m-%d %H:%M:%S"), CompoundObject
// ("Yes" or "No"), DangerLevel and DetectType (their names, empty for an unknown value), DetectName,
// FileName (in the locale's encoding, "?" for a character it cannot represent) and FileSize; no object
// id. Throws ozu::datetime::TimeSystemError for a time without a local representation.
Json::Value BackupItemToJson(const BackupItem& item);

}  // namespace qel::remote_actions
