/*
 * Turns the description of a stored object into lines of ASCII text and back. RecordText writes
 * twelve fields and escapes the three text ones; ParseRecord splits the text into a map and then
 * fetches fields by name, so the lines may come in another order. A field added on one side has to
 * be added on the other, and to the count of twelve. Text that fails a check gives nothing, not a
 * partly filled object.
 */
#include "platform/backup/stored_object.h"

#include <charconv>
#include <map>

#include "ozu/text/convert.h"

namespace platform::backup {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Every byte of text, with "%", "=", the control characters and the bytes above ASCII as "%" and two
// hexadecimal digits, so that a value is one line of plain ASCII whatever the path holds.
std::string Encoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a plain char may be negative: byte 0xD0 has to give the indexes 13 and
        // 0 into kHex, for "%D0".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '%' || c == '=') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes Encoded: "a%3Db" gives "a=b". A "%" without two hexadecimal digits after it gives
// nothing.
std::optional<std::string> Decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // The digits sit at i + 1 and i + 2, so "%41" passes (0 + 2 < 3) and "%4" does not.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        // The check of end refuses "%4G", where from_chars stops after one digit without an error.
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc() || end != text.data() + i + 3) {
            return std::nullopt;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// The whole text has to be the number: "12x" stops early, and a value too large for T is an error.
template <class T>
bool ReadNumber(std::string_view text, T& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string RecordText(const StoredObject& object) {
    const qel::BackupItem& item = object.item;
    char mode[16];
    // In octal, so 420 becomes "644" and the line reads "Mode=0644". A 32-bit value takes at most
    // 11 octal digits, which fit.
    const auto modeEnd = std::to_chars(mode, mode + sizeof mode, object.mode, 8).ptr;
    std::string text;
    text += "ObjectId=" + std::to_string(item.objectId) + "\n";
    text += "FileName=" + Encoded(ozu::text::Utf16ToUtf8<std::string>(item.fileName)) + "\n";
    text += "Path=" + Encoded(object.path) + "\n";
    text += "DangerLevel=" + std::to_string(item.dangerLevel) + "\n";
    text += "DetectType=" + std::to_string(item.detectType) + "\n";
    text += "DetectName=" + Encoded(item.detectName.view()) + "\n";
    text += std::string("CompoundObject=") + (item.compoundObject ? "1" : "0") + "\n";
    text += "AddTime=" + std::to_string(item.addTime) + "\n";
    text += "FileSize=" + std::to_string(item.fileSize) + "\n";
    text += "OwnerUid=" + std::to_string(object.ownerUid) + "\n";
    text += "OwnerGid=" + std::to_string(object.ownerGid) + "\n";
    text += "Mode=0" + std::string(mode, modeEnd) + "\n";
    return text;
}

std::optional<StoredObject> ParseRecord(std::string_view text) {
    // Names and values are views into the caller's text; bytes are copied only when a field is
    // decoded.
    std::map<std::string_view, std::string_view> fields;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;  // every line ends; a record cut short is not one
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t equals = line.find('=');
        // emplace refuses a name already there, so a repeated field spoils the record.
        if (equals == std::string_view::npos ||
            !fields.emplace(line.substr(0, equals), line.substr(equals + 1)).second) {
            return std::nullopt;
        }
    }
    const auto field = [&](std::string_view name) -> std::optional<std::string_view> {
        const auto found = fields.find(name);
        return found == fields.end() ? std::nullopt : std::optional(found->second);
    };
    StoredObject object;
    qel::BackupItem& item = object.item;
    std::uint32_t dangerLevel = 0;
    std::uint32_t detectType = 0;
    std::uint32_t compound = 0;
    const auto decoded = [&](std::string_view name) -> std::optional<std::string> {
        const auto text = field(name);
        return text ? Decoded(*text) : std::nullopt;
    };
    const auto fileName = decoded("FileName");
    const auto path = decoded("Path");
    const auto detectName = decoded("DetectName");
    const auto number = [&](std::string_view name, auto& value, int base = 10) {
        const auto text = field(name);
        return text && ReadNumber(*text, value, base);
    };
    // Names in the map are distinct, so twelve entries with all twelve expected names found leave
    // no room for an unknown field.
    if (fields.size() != 12 || !fileName || !path || !detectName || !number("ObjectId", item.objectId) ||
        !number("DangerLevel", dangerLevel) || !number("DetectType", detectType) ||
        !number("CompoundObject", compound) || compound > 1 || !number("AddTime", item.addTime) ||
        !number("FileSize", item.fileSize) || !number("OwnerUid", object.ownerUid) ||
        !number("OwnerGid", object.ownerGid) || !number("Mode", object.mode, 8)) {
        return std::nullopt;
    }
    if (OZU_FAILED(ozu::text::Utf8ToUtf16({fileName->data(), fileName->data() + fileName->size()},
                                          item.fileName, 0))) {
        return std::nullopt;
    }
    object.path = *path;
    item.detectName = ozu::types::string8_t(detectName->data(), detectName->size());
    item.dangerLevel = static_cast<qel::types::DangerLevel::Type>(dangerLevel);
    item.detectType = static_cast<qel::types::DetectType::Type>(detectType);
    item.compoundObject = compound == 1;
    return object;
}

}  // namespace platform::backup
