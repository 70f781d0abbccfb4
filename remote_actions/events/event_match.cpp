/*
 * Decides whether an event passes a filter by turning both sides of each condition into text.
 * MatchFilter finds the event's text for the condition's column, among four header fields or the
 * additional fields, and MatchCondition applies the operator to it. Equality is judged on the
 * exact text, while the ordering operators go through Compare, which prefers numbers. No state is
 * kept between calls.
 */
#include "remote_actions/events/event_match.h"

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include <cctype>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "ozu/text/convert.h"
#include "ozu/variant/variant.h"
#include "qel_common/types/enum_names.h"
#include "qel_utils/export/qel_utils/date_to_string_and_viceversa.h"

namespace qel::remote_actions {

namespace {

// A text of an optional sign and digits only, as an unsigned 64-bit number ("-1" is the largest).
std::optional<std::uint64_t> ReadNumber(std::string_view text) {
    std::uint64_t number = 0;
    // Empty text and a number too large for 64 bits do not convert and give nullopt, which sends
    // Compare to its bytewise order.
    if (boost::conversion::try_lexical_convert(text.data(), text.size(), number)) {
        return number;
    }
    return std::nullopt;
}

// -1, 0 or 1: as numbers when both texts are numbers, else bytewise.
int Compare(std::string_view event, std::string_view value) {
    const std::optional<std::uint64_t> left = ReadNumber(event);
    const std::optional<std::uint64_t> right = ReadNumber(value);
    // One number is not enough: "9" is below "10" as numbers, but above "10a", where bytes decide
    // and '9' is greater than '1'.
    if (left && right) {
        return *left < *right ? -1 : (*left > *right ? 1 : 0);
    }
    const int order = event.compare(value);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// "%" is special only as the first or the last character of the pattern.
bool Like(std::string_view text, std::string_view pattern) {
    if (pattern == "%") {
        return true;
    }
    // The size test keeps front() and back() off an empty pattern, which then matches empty text
    // alone. "%ab%" looks for "ab" anywhere, "%%" looks for an empty piece and so matches
    // everything, and "a%b" is compared literally.
    const bool head = pattern.size() >= 2 && pattern.front() == '%';
    const bool tail = pattern.size() >= 2 && pattern.back() == '%';
    if (head && tail) {
        return text.find(pattern.substr(1, pattern.size() - 2)) != std::string_view::npos;
    }
    if (head) {
        return text.ends_with(pattern.substr(1));
    }
    if (tail) {
        return text.starts_with(pattern.substr(0, pattern.size() - 1));
    }
    return text == pattern;
}

// Whether a piece of the text cut at every ":" equals the value.
bool Contains(std::string_view text, std::string_view value) {
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(':', start);
        // With "12:345:6" the pieces are "12", "345" and "6", so "345" is found but "34" is not.
        // Empty text is one empty piece, and a trailing ":" leaves an empty last one. A value that
        // itself holds a ":" never matches.
        if (text.substr(start, end == std::string_view::npos ? end : end - start) == value) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
}

std::string Lowered(const ozu::types::string16_t& text) {
    std::string lowered = ozu::text::Utf16ToUtf8<std::string>(text);
    for (char& c : lowered) {
        // std::tolower is undefined for negative values other than EOF, and the bytes of a
        // multibyte UTF-8 character may be negative as char; hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

}  // namespace

bool MatchCondition(const QueryRecord& condition, std::string_view text) {
    const std::string op = Lowered(condition.op);
    const std::string value = ozu::types::VariantToString(condition.value);
    if (op == "==") {
        return text == value;
    }
    if (op == "!=") {
        return text != value;
    }
    if (op == "<") {
        return Compare(text, value) < 0;
    }
    if (op == "<=") {
        return text == value || Compare(text, value) < 0;
    }
    if (op == ">") {
        return Compare(text, value) > 0;
    }
    if (op == ">=") {
        return text == value || Compare(text, value) > 0;
    }
    if (op == "like") {
        return Like(text, value);
    }
    if (op == "contains") {
        return Contains(text, value);
    }
    return false;
}

bool MatchFilter(const QueryFilter& filter, const Event& event) {
    // Leaving before the date is converted lets an empty filter pass even an event whose date has
    // no local time.
    if (filter.conditions.empty()) {
        return true;
    }
    const std::string type = std::to_string(static_cast<std::uint32_t>(event.type));
    const std::string id = std::to_string(event.id);
    // Converted for every non-empty filter, so a date without local time throws even when no
    // condition names Date. The text is not a number, so Compare orders it bytewise; with the year
    // first and padded fields that is also the order of time.
    const std::string date =
        tools::LocalTimeToString(static_cast<std::time_t>(event.date), "%Y-%m-%d %H:%M:%S");
    const std::string level = std::to_string(static_cast<std::uint32_t>(event.dangerLevel));
    const types::EnumNameTable& names = types::GetEnumNameTables().Get(types::EnumId::AdditionalName);
    bool holds = true;
    for (const QueryRecord& condition : filter.conditions) {
        const std::string field = ozu::text::Utf16ToUtf8<std::string>(condition.column);
        // Column names are matched with their letter case, unlike operators: "eventid" is looked
        // up among the additional fields.
        const std::string* header = field == "EventType"     ? &type
                                    : field == "EventId"     ? &id
                                    : field == "Date"        ? &date
                                    : field == "DangerLevel" ? &level
                                                             : nullptr;
        if (header != nullptr) {
            // The call stands left of && so that it runs even after an earlier condition failed; a
            // value without a text form therefore throws whatever the order of the conditions.
            holds = MatchCondition(condition, *header) && holds;
            continue;
        }
        // Any field of that name may satisfy it; an event without one fails it.
        bool any = false;
        for (const AdditionalField& additional : event.additionalFields) {
            // The first field that satisfies the condition ends the testing. With two fields of
            // the same name holding "a" and "b", the condition != "a" holds because of "b".
            if (!any && names.NameOf(static_cast<std::uint32_t>(additional.name)) == field) {
                any = MatchCondition(condition, ozu::types::VariantToString(additional.data));
            }
        }
        holds = any && holds;
    }
    return holds;
}

}  // namespace qel::remote_actions
