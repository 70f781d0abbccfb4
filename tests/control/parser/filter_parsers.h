#pragma once
// The platform's filter text parsers as the control tool finds them in its locator, for the parser
// tests of the backup and event commands, and the conditions they made in one line.

#include <sstream>
#include <string>

#include "ozu/text/convert.h"
#include "ozu/variant/variant.h"
#include "platform/filter_parser/filter_parsers.h"
#include "qel_common/events/filter_text_parser.h"
#include "tests/support/fake_locator.h"

namespace vorn_test {

class FilterParsers : public FakeLocator {
public:
    FilterParsers() {
        platform::CreateBackupQueryParser(backup.Ref());
        platform::CreateEventQueryParser(events.Ref());
        Offer<qel::IBackupQueryParser>(backup.get()).Offer<qel::IQueryFilterParser>(events.get());
    }

    ozu::objptr_t<qel::IBackupQueryParser> backup;
    ozu::objptr_t<qel::IQueryFilterParser> events;
};

// "[level connector column op value]" a condition.
inline std::string DescribeConditions(const qel::QueryFilter& filter) {
    std::ostringstream out;
    for (const qel::QueryRecord& condition : filter.conditions) {
        out << "[" << condition.level << " " << ozu::text::Utf16ToUtf8<std::string>(condition.logicOp) << " "
            << ozu::text::Utf16ToUtf8<std::string>(condition.column) << " "
            << ozu::text::Utf16ToUtf8<std::string>(condition.op) << " "
            << ozu::types::VariantToString(condition.value) << "]";
    }
    return out.str();
}

}  // namespace vorn_test
