/*
 * Turns rows of the Events table into Event objects. The select list fixes the column order, and
 * Fetch reads each value by its position in that order, so the two must change together. The query
 * hands each row to callback, which passes it to Fetch and turns an exception into an error code.
 * Fetch reads the fixed columns first, then the additional fields, and appends the finished event
 * to the target.
 */
#include "product_bl/event_storer/event_fetcher.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ozu/text/convert.h"
#include "product_bl/event_storer/events_database.h"
#include "product_bl/event_storer/settings_columns.h"
#include "qel_common/tools/exception_text/exception_text.h"
#include "qel_common/types/enum_names.h"

namespace qel {

namespace {

using Columns = EventsTableColumns;

constexpr char16_t kCorrupted[] = u"<CORRUPTED>";

// For each field column, its position in the select list and its field name, in table order.
struct FieldColumn {
    std::size_t position;
    std::uint32_t name;
};

// Built on the first call and shared afterwards; a field name without a column in the table is
// left out.
const std::vector<FieldColumn>& FieldColumns() {
    static const std::vector<FieldColumn> columns = [] {
        std::vector<FieldColumn> list;
        const auto& table = Columns::Get();
        for (const auto& entry : types::GetEnumNameTables().Get(types::EnumId::AdditionalName).Entries()) {
            if (const auto column = table.ColumnOf(entry.value)) {
                list.push_back({*column, entry.value});
            }
        }
        return list;
    }();
    return columns;
}

// Text of the locale's encoding, else UTF-8, else the marker of a value that neither can read.
ozu::types::string16_t FieldText(std::string_view text) {
    ozu::types::string16_t out;
    bool ascii = true;
    for (const char c : text) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
        // Every encoding a locale can have reads ASCII as ASCII.
        out.resize(text.size(), 0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            out.begin()[i] = static_cast<char16_t>(text[i]);
        }
        return out;
    }
    if (OZU_SUCCEEDED(ozu::text::MultibyteToUtf16({text.data(), text.data() + text.size()}, out, 0))) {
        return out;
    }
    // The strict conversion clears its output first, so nothing a failed locale conversion left
    // behind remains in the text.
    if (StrictUtf8ToUtf16(text, out)) {
        return out;
    }
    return ozu::types::string16_t(kCorrupted);
}

// A number of 32 bits by the rules of lexical_cast in the classic locale: an optional sign, digits
// only, a magnitude that fits, a minus taken modulo 2^32.
bool ParseUInt32(std::string_view text, std::uint32_t& number) {
    std::size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // Catches the empty text as well as a lone sign, and so makes reading the first character
    // below valid.
    if (at == text.size()) {
        return false;
    }
    std::uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Testing after each digit keeps the magnitude within 32 bits before the next
        // multiplication, so the 64-bit value cannot overflow. "4294967295" passes; "4294967296"
        // fails at its last digit.
        if (magnitude > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
    }
    number = static_cast<std::uint32_t>(magnitude);
    if (text[0] == '-') {
        // "-1" gives 4294967295, and "-0" gives 0.
        number = 0u - number;
    }
    return true;
}

// The original spelling of a number is not kept: "007" comes back as the number 7. Text with a
// space, a decimal point or a value beyond 32 bits stays text.
ozu::types::variant_t FieldValue(std::string_view text) {
    // The numbers a field holds as text come back as numbers.
    std::uint32_t number = 0;
    if (ParseUInt32(text, number)) {
        return ozu::types::variant_t::Make<ozu::types::VariantType::UInt32>(number);
    }
    return ozu::types::variant_t::Make<ozu::types::VariantType::String16>(FieldText(text));
}

}  // namespace

const std::string& EventSelectList() {
    // strftime gives the date as Unix seconds, which Fetch parses as an integer. No comma follows
    // UserName here, so the additional column list has to bring its own.
    static const std::string list =
        "SELECT EventId, EventType, strftime(\"%s\", Date), DangerLevel, Initiator, UserId, UserName" +
        AdditionalColumnList();
    return list;
}

const std::string& EventSelectText() {
    static const std::string text = EventSelectList() + " FROM Events";
    return text;
}

bool StrictUtf8ToUtf16(std::string_view text, ozu::types::string16_t& out) {
    out.clear();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        std::uint32_t codePoint = 0;
        p += ozu::text::DecodeUtf8CodePoint(p, end, codePoint);
        // The decoder reports a byte it cannot decode as a code whose upper 24 bits equal the
        // marker. On this return the output still holds the characters converted so far.
        if ((codePoint & 0xFFFFFF00u) == ozu::text::kUtf8ByteMarker) {
            return false;
        }
        if (codePoint < 0x10000) {
            out.push_back(static_cast<char16_t>(codePoint));
        } else {
            // Splits a code point above the 16-bit range into a surrogate pair. U+1F600 becomes
            // 0xF600 after the subtraction; its upper bits give 0xD83D and its low ten bits
            // 0xDE00.
            codePoint -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        }
    }
    return true;
}

// Has the form of an sqlite3_exec callback: context must point to the EventFetcher, and a nonzero
// result ends the query. Exceptions from Fetch are caught here because they must not pass through
// the C library; the row is traced with its column names to show which value failed.
int EventFetcher::callback(void* context, int columns, char** texts, char** names) {
    auto& fetcher = *static_cast<EventFetcher*>(context);
    const std::size_t count = columns > 0 ? static_cast<std::size_t>(columns) : 0;
    try {
        fetcher.Fetch(count, texts, names);
        return 0;
    } catch (...) {
        OZU_TRACE(fetcher.m_tracer, ozu::eTraceError, "callback: " << tools::CurrentExceptionText());
        OZU_TRACE(
            fetcher.m_tracer, ozu::eTraceError,
            "callback: Current row fields:\n"
                << [&] {
                       std::string rows;
                       for (std::size_t i = 0; i < count; ++i) {
                           rows.append(names[i] != nullptr ? names[i] : "")
                               .append(": ")
                               .append(texts[i] != nullptr ? texts[i] : "NULL")
                               .append("\n");
                       }
                       return rows;
                   }());
        return -1;
    }
}

void EventFetcher::Fetch(std::size_t columns, char** texts, char** names) {
    // Access to the required columns: a position beyond the row or a NULL value throws, which
    // rejects the whole row. Optional columns are tested directly instead.
    const auto column = [&](std::size_t position) -> const char* {
        if (position >= columns) {
            throw std::out_of_range("Field " + std::to_string(position) + " out of range");
        }
        if (texts[position] == nullptr) {
            throw std::runtime_error(std::string("Empty ") +
                                     (names[position] != nullptr ? names[position] : "") + " field");
        }
        return texts[position];
    };

    // The type given here is only a placeholder until the EventType column is read below.
    Event event(static_cast<types::EventName::Type>(0xFFFFFFFF), types::DangerLevel::Informational,
                types::Initiator::Product);
    event.id = std::stoll(column(Columns::EventId));
    // Unlike stoll and stoi around it, strtol does not throw: text without a leading number gives
    // type 0.
    event.type = static_cast<types::EventName::Type>(std::strtol(column(Columns::EventType), nullptr, 10));
    // Seconds of 64 bits: dates after 2038 read back.
    event.date = std::stoll(column(Columns::Date));
    event.dangerLevel = static_cast<types::DangerLevel::Type>(std::stoi(column(Columns::DangerLevel)));
    event.initiator = static_cast<types::Initiator::Type>(std::stoi(column(Columns::Initiator)));
    // A NULL UserId means an event without a user. Once an id is present the name is required too,
    // and a NULL or badly encoded name rejects the row.
    if (Columns::UserId < columns && texts[Columns::UserId] != nullptr) {
        const std::string_view name = column(Columns::UserName);
        UserInfo user;
        if (!StrictUtf8ToUtf16(name, user.name)) {
            throw std::range_error("The user name is not UTF-8");
        }
        user.uid = static_cast<std::uint32_t>(std::stol(texts[Columns::UserId]));
        event.user = std::move(user);
    }

    // Fields that a Settings text holds are read from that text, not from their own columns.
    static const std::size_t kSettings = *Columns::Get().ColumnOf(types::AdditionalName::Settings);
    std::set<std::uint32_t> inSettings;
    if (kSettings < columns && texts[kSettings] != nullptr) {
        IterateSettingsString(texts[kSettings], [&](const std::string& key, const std::string& value) {
            CollectSettingsFieldNames(inSettings, key, value);
        });
        // Settings must keep its own column even if its text has an entry of that name; otherwise
        // the test below would skip the text itself.
        inSettings.erase(types::AdditionalName::Settings);
    }
    // Used for both the count and the copy, so the reserved size matches the number of fields
    // appended.
    const auto carried = [&](const FieldColumn& field) {
        return field.position < columns && texts[field.position] != nullptr &&
               inSettings.count(field.name) == 0;
    };
    const auto& fields = FieldColumns();
    event.additionalFields.reserve(
        static_cast<std::size_t>(std::count_if(fields.begin(), fields.end(), carried)));
    for (const FieldColumn& field : fields) {
        if (carried(field)) {
            event.additionalFields.push_back(AdditionalField{
                static_cast<types::AdditionalName::Type>(field.name), FieldValue(texts[field.position])});
        }
    }
    // Appended last, so a row that throws earlier leaves no partial event in the target.
    m_target.push_back(std::move(event));
}

}  // namespace qel
