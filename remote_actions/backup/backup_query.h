#pragma once

// BackupQuery: `-B --query [<filter>] [-n <limit>] [--json]`, the objects of the backup storage that
// the filter selects, the last `lastCount` of them when it is not 0, as text or JSON. Made by its parser
// through the local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <utility>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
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

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    QueryFilter m_filter;
    bool m_json = false;
};

}  // namespace qel::remote_actions
