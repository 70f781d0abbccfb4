#pragma once

// EventsEnumerator: the stored events that a filter selects, one at a time, from the service's event
// store (IEventStorer over the control connection) or from an events database file that the service
// reads for the caller. The matching events are counted once, then fetched in pages of 30 rows, each
// asked for while the one before it is read, so that a listing of any length holds two pages at most;
// with the filter's lastCount N only the last N come, oldest first. Made, used and released on one
// thread (the request ahead runs on a thread of its own, which ends with the enumerator).

#include <cstdint>

#include "ozu/object/object.h"
#include "ozu/rtl/object.h"
#include "qel_common/events/event.h"
#include "qel_common/events/query_filter.h"
#include "qel_common/tools/path_info/path_info.h"

namespace qel::tools {

class IEventsEnumerator : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x64A0031E);

    // Reads the events of this database file instead of the service's own: sOk, or eFail when the
    // path is empty, cannot be made absolute or names nothing (a link names itself).
    virtual result_t OpenFile(const NativePath& path) = 0;
    // sOk with the next event moved into `event`; sFalse after the last one; the store's failure.
    virtual result_t Next(Event& event) = 0;
    // Starts over: the next Next or GetCount counts again.
    virtual result_t Reset() = 0;
    // sOk with the number of matching events, all of them also with lastCount. A failed count throws
    // ozu::CheckResultFailedException "Failed to load events" with the store's result.
    virtual result_t GetCount(std::uint32_t& count) = 0;

protected:
    ~IEventsEnumerator() = default;
};

// An enumerator with one reference, over the IEventStorer of `remote` (which must outlive it) and a
// copy of the filter. Throws ozu::CheckResultFailedException "Expression failed" when it cannot be
// made.
ozu::objptr_t<IEventsEnumerator> CreateEventsEnumerator(ozu::IServiceLocator* local,
                                                        ozu::IServiceLocator* remote,
                                                        const QueryFilter& filter);

}  // namespace qel::tools
