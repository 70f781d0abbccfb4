/*
 * Joins a command's filter words into one text and has the platform's parser turn that text into
 * query conditions. EventFilterWords gathers words through Add; AddConditions then passes the text
 * by way of AddFilterConditions to ParseFilterText, which turns a failed parse into an exception.
 */
#include "control/parser/filter_text.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::control {

void ParseFilterText(IFilterTextParser& parser, const std::string& text, QueryFilter& filter) {
    std::string error;
    if (OZU_FAILED(parser.Parse(text, filter, error))) {
        throw remote_actions::InvalidSyntaxException(TrFormat(Msg::InvalidLogicExpression2, 0,
                                                              tools::EscapeControlCharacters(text),
                                                              tools::EscapeControlCharacters(error)));
    }
}

void EventFilterWords::Add(std::string_view word) {
    // A flag decides this rather than m_text.empty(), so an empty first word still counts: "" then
    // "a" gives " a".
    if (m_any) {
        m_text.push_back(' ');
    }
    m_text.append(word);
    m_any = true;
}

void EventFilterWords::AddConditions(ozu::ITracer* tracer, ozu::IServiceLocator* locator, QueryFilter& filter,
                                     std::source_location where) const {
    if (m_any) {
        OZU_TRACE(tracer, ozu::eTraceDebug, "Filter: " << m_text);
        AddFilterConditions<IQueryFilterParser>(locator, m_text, filter, where);
    }
}

}  // namespace qel::control
