#pragma once

// The filter texts of the backup and event commands, turned into the conditions of their query
// filter by the platform's filter text parser of the command (filter_text_parser.h). The run's thread.

#include <source_location>
#include <string>
#include <string_view>

#include "ozu/exceptions/exceptions.h"
#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"
#include "qel_common/events/filter_text_parser.h"
#include "qel_common/events/query_filter.h"

namespace qel::control {

// Appends the conditions of `text` to `filter` through `parser`. Throws InvalidSyntaxException
// "Invalid logical expression format: '<text>' error in '<part>'" when the parser refuses the text.
void ParseFilterText(IFilterTextParser& parser, const std::string& text, QueryFilter& filter);

// ParseFilterText with the Parser that the locator gives, released before this returns. A locator
// without one throws ozu::CheckResultFailedException with its result, at the caller's source location.
template <class Parser>
void AddFilterConditions(ozu::IServiceLocator* locator, const std::string& text, QueryFilter& filter,
                         const std::source_location where = std::source_location::current()) {
    ozu::objptr_t<Parser> parser;
    const result_t result = ozu::GetInterface(locator, parser.Ref());
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(where.file_name(), static_cast<int>(where.line()), result);
    }
    ParseFilterText(*parser, text, filter);
}

// The filter words of the event commands, joined with one blank between two words and taken as they
// are, empty words and blanks included.
class EventFilterWords {
public:
    void Add(std::string_view word);

    // Traces the text "Filter: " at 800 and adds its conditions to `filter` (AddFilterConditions with
    // the events' parser); with no word, nothing.
    void AddConditions(ozu::ITracer* tracer, ozu::IServiceLocator* locator, QueryFilter& filter,
                       std::source_location where = std::source_location::current()) const;

private:
    std::string m_text;
    bool m_any = false;
};

}  // namespace qel::control
