#pragma once

// One event as text: style 0 for the control tool (one "name=value" line a member), style 1 for
// syslog (one JSON object a line). Members are named by their text names and enum values by theirs;
// settings text carried by an event becomes separate members in style 1. Reentrant; any thread.
//
// No field (a scanned file's name, for one) can end its member early, add members of its own or
// drive the terminal: style 1 escapes every name and value as a JSON string, style 0 escapes their
// control characters (escaped_text.h); the lines of settings text stay lines in style 0.

#include <ostream>
#include <string>
#include <string_view>

#include "qel_common/events/event.h"

namespace qel::tools {

// How one member is written: `open`, name, `between`, value, `close`.
struct MemberFormat {
    std::string_view open;
    std::string_view between;
    std::string_view close;
    bool json;  // names and values are escaped as JSON strings, else their control characters are
};

inline constexpr MemberFormat kPlainMember{"", "=", "", false};
inline constexpr MemberFormat kJsonMember{"\"", "\": \"", "\"", true};

// Writes `event` in `style` (0 or 1; any other value is written as style 0). Throws
// std::system_error when the date has no local time; what was written before stays on the stream.
void WriteEventText(const qel::Event& event, int style, std::ostream& stream);

// Settings text ("[Section]" lines and "key=value" lines) as one line of members named
// "Section.key", separated by `separator`. A line that is neither is written in place as it is
// (escaped in the JSON format), without a separator before it.
std::string FlattenSettingsText(const std::string& text, char separator, const MemberFormat& format);

}  // namespace qel::tools
