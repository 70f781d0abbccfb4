// -W --query [<filter>]

#include <string_view>

#include "control/parser/filter_text.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/events/wait_events.h"

namespace qel::control {

template <>
ParsedAction<kWaitEventsParser> ParserT<kWaitEventsParser>::Parse() const {
    EventFilterWords words;
    // With no words the loop is skipped and the filter is built from an empty set of words.
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word.starts_with("--")) {
            ThrowUnknownArgument(argv[i]);
        }
        words.Add(word);
    }
    QueryFilter filter;
    // Called once, after the last word has been added, so an option word anywhere on the line
    // throws before any condition is built.
    words.AddConditions(GetTracer(), GetServiceLocator(), filter);
    auto action = CreateAction<remote_actions::WaitEvents>(GetServiceLocator());
    action->SetFilter(std::move(filter));
    return action;
}

}  // namespace qel::control
