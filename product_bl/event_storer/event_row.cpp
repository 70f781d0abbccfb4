/*
 * Turns an event into a reusable row of column values, binds such a row to a prepared INSERT and
 * prints a whole transaction as SQL for traces. BuildEventRow fills the numbers directly and hands
 * each additional field to RowBuilder, which appends texts to one buffer and marks their columns.
 * Binding and printing walk the columns in ascending order and skip unmarked ones, so row.columns
 * decides which parts of a row are valid. Columns below UserName hold numbers, those from UserName
 * on hold texts, and both walks rely on that split.
 */
#include "product_bl/event_storer/event_row.h"

#include <exception>
#include <string_view>

#include "ozu/text/convert.h"
#include "product_bl/event_storer/settings_columns.h"
#include "qel_common/types/enum_names.h"

namespace qel {

namespace {

using Columns = EventsTableColumns;

constexpr char kBuildFailed[] = "Error while building INSERT statement";

// A narrow text of ASCII characters only is its own text form in every locale; checking this is far
// cheaper than converting it character by character.
bool IsPlainAscii(const ozu::types::string8_t& text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast matters where char is signed: byte 0xC3 would read as -61 and pass for ASCII. A
        // zero byte also sends the text to the converter, while an empty text passes and is stored
        // as empty.
        const auto byte = static_cast<unsigned char>(text.c_str()[i]);
        if (byte == 0 || byte >= 0x80) {
            return false;
        }
    }
    return true;
}

// Each column is written at most once a row, so its text can go to the end of the buffer.
void SetRowText(EventRow& row, std::size_t column, std::string_view text) {
    const std::size_t offset = row.buffer.size();
    row.buffer.append(text);
    // Offsets rather than views, because a later append may move the buffer. With "id" stored
    // first and "abc" next, the second span is {2, 3}.
    row.spans[column] = {static_cast<std::uint32_t>(offset),
                         static_cast<std::uint32_t>(row.buffer.size() - offset)};
    // Marked last: if the append throws, the column stays out of the row.
    row.columns.set(column);
}

// Writes the additional fields of one event into its row. m_written records attempts, not
// successes, so a column whose conversion failed is closed to later fields and Settings entries
// too.
class RowBuilder {
public:
    RowBuilder(ozu::ITracer* tracer, EventRow& row) : m_tracer(tracer), m_row(row) {}

    void Field(const AdditionalField& field) {
        const auto column = m_table.ColumnOf(field.name);
        // A column that an earlier Settings entry filled counts as written, so a field of that
        // name coming later is skipped.
        if (!column || m_written.test(*column)) {
            return;
        }
        m_written.set(*column);
        try {
            // Declared outside the branch because text may point into it until the end of the
            // block.
            std::string converted;
            std::string_view text;
            if (const auto* narrow = field.data.GetIf<ozu::types::VariantType::String8>();
                narrow != nullptr && IsPlainAscii(*narrow)) {
                text = std::string_view(narrow->c_str(), narrow->size());
            } else {
                converted = ozu::types::VariantToString(field.data);
                text = converted;
            }
            SetText(*column, text);
            if (field.name == types::AdditionalName::Settings) {
                // Runs after the Settings text itself is stored: an exception from here leaves
                // that text, and the columns filled so far, in the row.
                IterateSettingsString(std::string(text),
                                      [this](const std::string& key, const std::string& value) {
                                          AppendSettingsColumns(key, value);
                                      });
            }
        } catch (const std::exception&) {
            OZU_TRACE(m_tracer, ozu::eTraceWarning, kBuildFailed);
        }
    }

private:
    // One entry of a Settings text: fills the column its key names unless that column is written;
    // a value that does not fit the key leaves the column empty for good.
    void AppendSettingsColumns(const std::string& key, const std::string& value) {
        // An unknown key and a known name without a column end the same way: the entry is skipped.
        const auto* entry = m_names.Find(key);
        const auto column = entry != nullptr ? m_table.ColumnOf(entry->value) : std::nullopt;
        if (!column || m_written.test(*column)) {
            return;
        }
        m_written.set(*column);
        try {
            SetText(*column, types::EnumValueFromString(key, value));
        } catch (const std::exception&) {
        }
    }

    void SetText(std::size_t column, std::string_view text) { SetRowText(m_row, column, text); }

    ozu::ITracer* m_tracer;
    EventRow& m_row;
    const Columns& m_table = Columns::Get();
    const types::EnumNameTable& m_names = types::GetEnumNameTables().Get(types::EnumId::AdditionalName);
    Columns::Set m_written;
};

// A text value as the literal that stores it: the stored text with its single quotes doubled.
void WriteLiteral(ozu::detail::TraceStream& stream, std::string_view stored) noexcept {
    // For O'Brien the loop writes O' and one more quote, then Brien follows, giving 'O''Brien'.
    stream << '\'';
    for (std::size_t quote; (quote = stored.find('\'')) != std::string_view::npos;
         stored.remove_prefix(quote + 1)) {
        stream << stored.substr(0, quote + 1) << '\'';
    }
    stream << stored << '\'';
}

}  // namespace

void BuildEventRow(ozu::ITracer* tracer, const Event& event, EventRow& row) {
    // Numbers and spans keep the values of the previous event; clearing the column set is what
    // makes them invalid. Clearing the buffer keeps its capacity.
    row.columns.reset();
    row.buffer.clear();
    for (std::size_t column = Columns::EventId; column <= Columns::Initiator; ++column) {
        row.columns.set(column);
    }
    row.numbers[Columns::EventId] = event.id;
    row.numbers[Columns::EventType] = event.type;
    row.numbers[Columns::Date] = event.date;
    row.numbers[Columns::DangerLevel] = event.dangerLevel;
    row.numbers[Columns::Initiator] = event.initiator;
    // Without a user both user columns stay unmarked and are left out of the INSERT.
    if (event.user) {
        row.numbers[Columns::UserId] = event.user->uid;
        row.columns.set(Columns::UserId);
        SetRowText(row, Columns::UserName, ozu::text::Utf16ToUtf8<std::string>(event.user->name));
    }
    RowBuilder builder(tracer, row);
    for (const auto& field : event.additionalFields) {
        builder.Field(field);
    }
}

int BindEventRow(sqlite3_stmt* statement, const EventRow& row) {
    // SQLite numbers parameters from 1, and only marked columns take a number. With columns 0, 1
    // and 4 marked, column 4 is parameter 3, so the statement must list the same columns in
    // ascending order.
    int parameter = 0;
    for (std::size_t column = 0; column < Columns::kCount; ++column) {
        if (!row.columns.test(column)) {
            continue;
        }
        ++parameter;
        // An empty text still has a non-null pointer into the buffer, so it is bound as an empty
        // string and not as NULL.
        const std::string_view text = column < Columns::UserName ? std::string_view() : row.Text(column);
        const int code = column < Columns::UserName
                             ? sqlite3_bind_int64(statement, parameter, row.numbers[column])
                             : sqlite3_bind_text64(statement, parameter, text.data(), text.size(),
                                                   SQLITE_STATIC, SQLITE_UTF8);
        if (code != SQLITE_OK) {
            return code;
        }
    }
    return SQLITE_OK;
}

ozu::detail::TraceStream& operator<<(ozu::detail::TraceStream& stream, const TransactionText& text) noexcept {
    const auto& table = Columns::Get();
    stream << "BEGIN TRANSACTION";
    for (const EventRow& row : text.rows) {
        stream << ";INSERT INTO Events (";
        const char* separator = "";
        for (std::size_t column = 0; column < Columns::kCount; ++column) {
            if (row.columns.test(column)) {
                stream << separator << table.Name(column);
                separator = ", ";
            }
        }
        stream << ") VALUES (";
        separator = "";
        // The same walk as for the names, so that the values line up with them.
        for (std::size_t column = 0; column < Columns::kCount; ++column) {
            if (!row.columns.test(column)) {
                continue;
            }
            stream << separator;
            separator = ", ";
            if (column == Columns::Date) {
                stream << "datetime('" << row.numbers[column] << "', 'unixepoch')";
            } else if (column < Columns::UserName) {
                stream << row.numbers[column];
            } else {
                WriteLiteral(stream, row.Text(column));
            }
        }
        stream << ")";
    }
    if (text.excess != 0) {
        stream
            << ";DELETE FROM Events WHERE EventId IN ( SELECT EventId FROM Events ORDER BY EventId ASC LIMIT "
            << text.excess << ")";
    }
    return stream << ";END TRANSACTION";
}

}  // namespace qel
