#pragma once

// MassRemove: `-B --mass-remove [--query <filter>]`, every object of the backup storage that the filter
// selects deleted; all of them for a filter without conditions. Made by its parser through the
// local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "qel_common/events/query_filter.h"

namespace qel::remote_actions {

class MassRemove : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                   public ozu::object::Ifaces<IAction> {
public:
    explicit MassRemove(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command over the filter. Throws InternalOzuException "Cannot create instance" when the object
    // cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, QueryFilter&& filter);

    // Takes the conditions, the limit and the offset; no count of last records, no ordering: a removal
    // takes every object that matches.
    void SetFilter(QueryFilter&& filter);

    const QueryFilter& Filter() const { return m_filter; }

    // Removes the matching objects without asking and without a count: an empty text and the storage's
    // result. Throws CheckResultFailedException when the backup manager is not there or refuses.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    QueryFilter m_filter;
};

}  // namespace qel::remote_actions
