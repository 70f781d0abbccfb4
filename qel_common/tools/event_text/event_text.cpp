/*
 * Turns one event into text: the fixed members first, then the additional fields in the order the
 * event holds them. A field's value becomes a string first, with a marker in place of one that
 * cannot be converted, and then goes through a writer that escapes it for the chosen style.
 * Settings text takes its own way, split into separate members for JSON and kept as lines
 * otherwise. A separator is written ahead of a member and not after it, so a field that yields
 * nothing leaves no trace in the record. The only thing kept between calls is a buffer per thread.
 */
#include "qel_common/tools/event_text/event_text.h"

#include <cstdio>
#include <sstream>
#include <typeinfo>

#include "ozu/text/convert.h"
#include "ozu/variant/variant.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/tools/key_value/key_value.h"
#include "qel_common/types/enum_names.h"
#include "qel_utils/export/qel_utils/date_to_string_and_viceversa.h"

namespace qel::tools {
namespace {

using ozu::types::VariantType;
using qel::types::AdditionalName;

// Stands in for a value whose conversion throws, so that one bad field does not cost the rest of
// the record.
constexpr std::string_view kCorrupted = "<CORRUPTED>";
// A style 1 FileName longer than twice this is shown by its two ends.
constexpr size_t kCutPart = 1003;

// Ordinary characters are copied in runs, and a run is broken only by a character that needs an
// escape. For a"b the loop flushes a, writes the escaped quote and sets plain to 2, so the last
// flush writes b.
void WriteJsonEscaped(std::ostream& stream, std::string_view text) {
    size_t plain = 0;
    const auto flush = [&](size_t end) {
        stream.write(text.data() + plain, static_cast<std::streamsize>(end - plain));
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, the cast keeps bytes from 0x80 up out of the test for values below
        // 0x20. They pass unchanged, so multi-byte characters stay whole.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) {
            continue;
        }
        flush(i);
        plain = i + 1;
        switch (c) {
            case '"':
                stream << "\\\"";
                break;
            case '\\':
                stream << "\\\\";
                break;
            case '\b':
                stream << "\\b";
                break;
            case '\t':
                stream << "\\t";
                break;
            case '\n':
                stream << "\\n";
                break;
            case '\f':
                stream << "\\f";
                break;
            case '\r':
                stream << "\\r";
                break;
            default: {
                char code[7];
                std::snprintf(code, sizeof code, "\\u%04x", c);
                stream << code;
            }
        }
    }
    // Writes the whole text when nothing needed an escape, and nothing when the last character was
    // an escaped one.
    flush(text.size());
}

// Text with its control characters escaped; most has none, and is taken as it is.
void AppendEscaped(std::string& out, std::string_view text) {
    if (HasControlCharacters(text)) {
        out += EscapeControlCharacters(text);
    } else {
        out += text;
    }
}

void WriteText(std::ostream& stream, std::string_view text, const MemberFormat& format) {
    if (format.json) {
        WriteJsonEscaped(stream, text);
    } else if (HasControlCharacters(text)) {
        stream << EscapeControlCharacters(text);
    } else {
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

// Settings text in the plain style keeps its lines; everything else in them is escaped.
void WritePlainLines(std::ostream& stream, std::string_view text) {
    // The text is split before it is escaped, because a newline is a control character itself.
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        stream << EscapeControlCharacters(text.substr(start, end - start)) << '\n';
        start = end + 1;
    }
    // The rest after the last newline: the whole text if it has none, nothing if it ends in one.
    stream << EscapeControlCharacters(text.substr(start));
}

void WriteMember(std::ostream& stream, std::string_view name, std::string_view value,
                 const MemberFormat& format) {
    if (!format.json) {
        // A listing writes millions of members: each goes to the stream in one piece.
        thread_local std::string member;
        // assign drops the previous member but keeps the buffer's memory, so a thread seldom
        // allocates here after its first few members.
        member.assign(format.open);
        AppendEscaped(member, name);
        member += format.between;
        AppendEscaped(member, value);
        member += format.close;
        stream.write(member.data(), static_cast<std::streamsize>(member.size()));
        return;
    }
    stream << format.open;
    WriteText(stream, name, format);
    stream << format.between;
    WriteText(stream, value, format);
    stream << format.close;
}

bool IsContinuationByte(char c) {
    // A UTF-8 continuation byte has the bits 10xxxxxx: 0x82 gives 0x80 here, an ASCII byte 0x00 or
    // 0x40, a lead byte 0xC0.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A long file name by its two ends, each cut back to a whole character.
void WriteCutMember(std::ostream& stream, std::string_view name, std::string_view value,
                    const MemberFormat& format) {
    // REQUIRES: value is longer than twice kCutPart, which keeps this index in range and the two
    // ends apart. The head shrinks and the tail starts later, so each end has at most 1003 bytes.
    // A name of 3000 ASCII bytes keeps 0 to 1002 and 1997 to 2999 and reports 994 cut out.
    size_t headEnd = kCutPart;
    while (headEnd > 0 && IsContinuationByte(value[headEnd])) {
        --headEnd;
    }
    size_t tailStart = value.size() - kCutPart;
    while (tailStart < value.size() && IsContinuationByte(value[tailStart])) {
        ++tailStart;
    }
    stream << format.open;
    WriteText(stream, name, format);
    stream << format.between;
    WriteText(stream, value.substr(0, headEnd), format);
    stream << "...<Cut out " << (tailStart - headEnd) << " bytes>...";
    WriteText(stream, value.substr(tailStart), format);
    stream << format.close;
}

std::string ValueText(const std::string& fieldName, const ozu::types::variant_t& value) {
    try {
        // Numbers and strings are looked up with the field's name, which tells which enum, if any,
        // the value belongs to.
        switch (value.Type()) {
            case VariantType::UInt32:
                return qel::types::EnumValueToString(fieldName, value.Get<VariantType::UInt32>());
            case VariantType::String8:
            case VariantType::String16:
                return qel::types::EnumValueTextToString(fieldName, ozu::types::VariantToString(value));
            default:
                return ozu::types::VariantToString(value);
        }
    } catch (...) {
        return std::string(kCorrupted);
    }
}

// Only a failed character conversion gives the marker; other exceptions go on to the caller,
// unlike in ValueText.
std::string UserNameText(const ozu::types::string16_t& name) {
    try {
        return ozu::text::Utf16ToMultibyte(name);
    } catch (const std::bad_cast&) {
        return std::string(kCorrupted);
    }
}

}  // namespace

std::string FlattenSettingsText(const std::string& text, char separator, const MemberFormat& format) {
    std::istringstream lines(text);
    std::ostringstream flat;
    std::string section;
    bool itemWritten = false;
    for (std::string line; std::getline(lines, line);) {
        TrimSpaces(line);
        if (line.empty()) {
            continue;
        }
        // A line that starts with a bracket is a section header even if it contains "=". "[Scan]"
        // makes the section "Scan", and "[]" makes it empty, so that the keys after it stand
        // without a prefix.
        if (line.front() == '[') {
            section = line.substr(1);
            const size_t close = section.find(']');
            if (close != std::string::npos) {
                section.erase(close, 1);
            }
            continue;
        }
        std::string key;
        std::string value;
        try {
            SplitKeyValueOrThrow(line, key, value);
        } catch (const InvalidKeyValueException&) {
            WriteText(flat, line, format);
            continue;
        }
        if (itemWritten) {
            flat << separator;
        }
        // After "[Scan]" the line "Depth=3" becomes the member "Scan.Depth" with the value 3.
        WriteMember(flat, section.empty() ? key : section + "." + key, value, format);
        itemWritten = true;
    }
    return flat.str();
}

void WriteEventText(const qel::Event& event, int style, std::ostream& stream) {
    const bool json = style == 1;
    const MemberFormat& format = json ? kJsonMember : kPlainMember;
    const std::string_view separator = json ? "," : "\n";

    stream << (json ? "{" : "");
    WriteMember(stream, "EventType", qel::types::ToString(event.type), format);
    stream << separator;
    WriteMember(stream, "EventId", std::to_string(event.id), format);
    stream << separator;
    WriteMember(stream, "Initiator", qel::types::ToString(event.initiator), format);
    // Both conditions matter: a user's event without user data has no user members, and user data
    // on an event with another initiator is not shown.
    if (event.initiator == qel::types::Initiator::User && event.user.has_value()) {
        stream << separator;
        WriteMember(stream, "UserName", UserNameText(event.user->name), format);
        stream << separator;
        WriteMember(stream, "UserId", std::to_string(event.user->uid), format);
    }
    stream << separator;
    WriteMember(stream, "Date", LocalTimeToString(static_cast<std::time_t>(event.date), "%Y-%m-%d %H:%M:%S"),
                format);
    stream << separator;
    WriteMember(stream, "DangerLevel", qel::types::ToString(event.dangerLevel), format);

    for (const qel::AdditionalField& field : event.additionalFields) {
        // The text name serves twice, as the member's name and as the key of the enum lookup in
        // ValueText.
        const std::string name = qel::types::ToString(field.name);
        const std::string value = ValueText(name, field.data);
        if (json && field.name == AdditionalName::Settings) {
            // Settings text with no lines adds no member, and so no separator: a dangling ","
            // would make the whole record unreadable as JSON.
            const std::string members = FlattenSettingsText(value, ',', format);
            if (!members.empty()) {
                stream << separator << members;
            }
            continue;
        }
        stream << separator;
        if (field.name == AdditionalName::Settings) {
            // The field's own name is left out here, as the settings lines bring names of their
            // own.
            WritePlainLines(stream, value);
        } else if (json && field.name == AdditionalName::FileName && value.size() > 2 * kCutPart) {
            // Only style 1 cuts, and only file names: one of 2006 bytes is still written whole,
            // one of 2007 is cut.
            WriteCutMember(stream, name, value, format);
        } else {
            WriteMember(stream, name, value, format);
        }
    }
    // Style 0 ends its last line here; style 1 adds no line end after the closing brace.
    stream << (json ? "}" : "\n");
}

}  // namespace qel::tools
