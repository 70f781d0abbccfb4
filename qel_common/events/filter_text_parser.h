#pragma once

// The platform's parsers of the filter texts that the backup and event commands take on their command
// line: each adds the conditions of a text to a query filter, so that the backup storage or the event
// store can apply them and the event wait can test them. The control tool asks its local locator for
// one while it parses, and only for a text that is not empty. Stateless; any thread may call them.

#include <string>

#include "ozu/rtl/object.h"
#include "qel_common/events/query_filter.h"

namespace qel {

class IFilterTextParser : public ozu::IObject {
public:
    // `text` is in the locale's multibyte encoding. sOk with the text's conditions appended to
    // `filter`; for a text it cannot read a failure, `filter` as it was and in `error` the part of
    // the text that failed.
    virtual result_t Parse(const std::string& text, QueryFilter& filter, std::string& error) = 0;

protected:
    ~IFilterTextParser() = default;
};

// The filters of `-B --query` and `-B --mass-remove`, over the fields of a backup object.
class IBackupQueryParser : public IFilterTextParser {
public:
    OZU_DECLARE_IID(0x2C10206F);

protected:
    ~IBackupQueryParser() = default;
};

// The filters of `-E --query` and `-W --query`, over the fields of an event.
class IQueryFilterParser : public IFilterTextParser {
public:
    OZU_DECLARE_IID(0x1B0D2B25);

protected:
    ~IQueryFilterParser() = default;
};

}  // namespace qel
