/*
 * Splits settings text into entries and maps their keys to event field numbers. An entry is held
 * back until the next entry, a section line or the end of the text, because following lines may
 * still extend its value. For example, "A=1", "more", "[S]", "B=2" on four lines report ("A",
 * "1\nmore") and then ("[S].B", "2").
 */
#include "product_bl/event_storer/settings_columns.h"

#include <locale>
#include <optional>
#include <stdexcept>
#include <utility>

#include "qel_common/tools/key_value/key_value.h"
#include "qel_common/types/enum_names.h"

namespace qel {

namespace {

// The section of a line that is "[name]" followed by nothing but white space (the ECMAScript pattern
// "(\[[^\[\]]+\])\s*"), brackets included; nothing for any other line.
std::optional<std::string> SectionOf(const std::string& line, const std::locale& locale) {
    // The size test comes first so that line[0] exists. "[]" fails because its bracket closes at
    // 1, and "[a[b]" because a second '[' precedes the ']'. "[General]  " gives "[General]".
    const std::size_t close = line.find(']');
    if (line.size() < 3 || line[0] != '[' || close == std::string::npos || close < 2 ||
        line.find('[', 1) < close) {
        return std::nullopt;
    }
    for (std::size_t i = close + 1; i < line.size(); ++i) {
        if (!std::isspace(line[i], locale)) {
            return std::nullopt;
        }
    }
    return line.substr(0, close + 1);
}

}  // namespace

void IterateSettingsString(
    const std::string& text,
    const std::function<void(const std::string& key, const std::string& value)>& onEntry) {
    std::string section;
    std::optional<std::pair<std::string, std::string>> pending;
    // Clears the entry once reported, so the last call after the loop cannot repeat it.
    const auto report = [&]() {
        if (pending) {
            onEntry(pending->first, pending->second);
            pending.reset();
        }
    };
    const std::locale locale;

    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t newline = text.find('\n', begin);
        const std::size_t end = newline == std::string::npos ? text.size() : newline;
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;

        std::string key;
        std::string value;
        if (auto lineSection = SectionOf(line, locale)) {
            report();
            // Nothing is pending after a section line, so loose text right below it is an error,
            // not a continuation.
            section = std::move(*lineSection);
        } else if (tools::SplitKeyValue(line, key, value)) {
            report();
            pending.emplace(section.empty() ? std::move(key) : section + "." + key, std::move(value));
        } else if (pending) {
            pending->second.append("\n").append(line);
        } else {
            // No entry to continue: blank lines are passed over.
            for (const char c : line) {
                if (!std::isspace(c, locale)) {
                    throw std::runtime_error("Unexpected string '" + line + "' in settings");
                }
            }
        }
    }
    report();
}

void CollectSettingsFieldNames(std::set<std::uint32_t>& names, const std::string& key, const std::string&) {
    // The key is looked up whole, section prefix included. Repeated keys collapse in the set.
    const auto& table = types::GetEnumNameTables().Get(types::EnumId::AdditionalName);
    if (const auto* entry = table.Find(key)) {
        names.insert(entry->value);
    }
}

}  // namespace qel
