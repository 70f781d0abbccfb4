#pragma once

// The settings text that an event's Settings field carries (key=value lines, optionally under
// [Section] lines) and the event columns its top-level keys name. Stateless; any thread.

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace qel {

// Calls onEntry(key, value) for every entry of the text, in text order. A key under a section is
// "[Section].key"; a line that is neither a section nor key=value continues the value before it.
// Throws std::runtime_error "Unexpected string '<line>' in settings" for a non-blank line that has no
// entry to continue; the entries before it have been reported.
void IterateSettingsString(
    const std::string& text,
    const std::function<void(const std::string& key, const std::string& value)>& onEntry);

// Adds the field name that the key names (letter case ignored) to names; other keys are ignored.
void CollectSettingsFieldNames(std::set<std::uint32_t>& names, const std::string& key,
                               const std::string& value);

}  // namespace qel
