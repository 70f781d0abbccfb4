#pragma once
// Formatted writing of integers and short texts with one format record and one layout rule, into
// UTF-16 framework strings and standard output streams (the trace stream uses the same layout).
// All functions are stateless and may be called from any thread; the narrow fill character is
// converted with the process's current C locale.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "ozu/strings/string.h"

namespace ozu::detail {

// How one number or text is laid out.
struct FormatSpec {
    uint32_t width = 0;      // minimum characters of prefix and body together
    uint32_t base = 10;      // radix of integers, 2 to 36
    int32_t precision = -1;  // texts: at most this many characters; negative: no limit
    int32_t alignment = 1;   // > 0 pad before the prefix, 0 between prefix and body, < 0 after the body
    uint32_t fill = ' ';     // pad character as a code point
    bool showbase = false;   // "0x" (base 16) or "0" (base 8) when the caller gives no prefix
};

// The layouts the system uses.
inline constexpr FormatSpec kPlainSpec{};
inline constexpr FormatSpec kResultCodeSpec{8, 16, -1, 1, '0', false};
inline constexpr FormatSpec kHexByteSpec{2, 16, -1, 1, '0', false};
inline constexpr FormatSpec kFrameNumberSpec{2, 10, -1, 1, ' ', false};
inline constexpr FormatSpec kYearSpec{4, 10, -1, 1, '0', false};
inline constexpr FormatSpec kTwoDigitSpec{2, 10, -1, 1, '0', false};
inline constexpr FormatSpec kMillisecondSpec{3, 10, -1, 1, '0', false};

// Where the pad goes and how long it is, for n characters of prefix and body.
struct Layout {
    enum Place { Before, Between, After };
    uint64_t pad = 0;
    Place place = Before;
};

// Layout of the FormatSpec-based writers.
inline Layout LayoutFor(const FormatSpec& spec, uint64_t n) {
    Layout layout;
    layout.pad = n < spec.width ? spec.width - n : 0;
    layout.place = spec.alignment > 0    ? Layout::Before
                   : spec.alignment == 0 ? Layout::Between
                                         : Layout::After;
    return layout;
}

// Digits of an unsigned value, written backwards from the end of a scratch area.
inline constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
inline constexpr size_t kMaxDigits = 64;  // base 2 of a 64-bit value

// A radix the digit set can express: bases outside 2 to 36 are brought to the nearest of them.
inline uint32_t ClampBase(uint32_t base) {
    return base < 2 ? 2 : base > 36 ? 36 : base;
}

// The digits of an unsigned value in a base from 2 to 36, least significant last; zero is "0".
class DigitText {
public:
    DigitText(uint64_t value, uint32_t base) noexcept {
        char* p = m_scratch + kMaxDigits;
        do {
            *--p = kDigits[value % base];
            value /= base;
        } while (value != 0);
        m_first = p;
    }
    std::string_view View() const noexcept {
        return std::string_view(m_first, static_cast<size_t>(m_scratch + kMaxDigits - m_first));
    }

private:
    char m_scratch[kMaxDigits];
    const char* m_first;
};

// The prefix that showbase adds for a base: "0x" for 16, "0" for 8, none otherwise.
inline std::string_view ShowbasePrefix(uint32_t base) {
    return base == 16 ? std::string_view("0x", 2) : base == 8 ? std::string_view("0", 1) : std::string_view();
}

// The prefix of a number: the one given, or with showbase and none given the base's own.
inline std::string_view NumberPrefix(const char* given, size_t givenLength, bool showbase, uint32_t base) {
    return givenLength == 0 && showbase ? ShowbasePrefix(base) : std::string_view(given, givenLength);
}

// The fill character narrowed to one byte of the locale's multibyte encoding; false when it does
// not narrow to exactly one byte (the pad is then left out).
bool NarrowFill(uint32_t fill, char& out);

// A property name of at most 31 bytes kept inline: the last byte holds 31 minus the name's length,
// so a name of 31 bytes ends in its own terminator.
class PropertyName {
public:
    PropertyName() { Assign(std::string_view()); }
    // False, and the name unchanged, when the text is longer than 31 bytes.
    bool Assign(std::string_view name);
    std::string_view View() const { return std::string_view(m_bytes, Size()); }
    size_t Size() const { return 31 - static_cast<unsigned char>(m_bytes[31]); }

private:
    char m_bytes[32];
};

// One named property value as exception reports print it. The value is a
// `ozu::types::string8_t` for type code 7, int32_t for 20, uint32_t for 21, int64_t for 22 and
// uint64_t for 23; other codes are printed by number.
struct NamedPropertyValue {
    PropertyName name;
    const void* value = nullptr;
    uint32_t typeCode = 0;
};

// Writes an unsigned value in base (2 to 36) laid out by spec; returns the characters written.
size_t WriteUnsigned(std::ostream& os, const FormatSpec& spec, uint64_t value, uint32_t base,
                     const char* prefix, size_t prefixLength);

// Writes prefix and body laid out by spec; returns the characters written.
size_t WritePaddedToStream(std::ostream& os, const FormatSpec& spec, const char* body, size_t bodyLength,
                           const char* prefix, size_t prefixLength);

// Writes "name=value".
std::ostream& WritePropertyValue(std::ostream& os, const NamedPropertyValue& property);

}  // namespace ozu::detail

namespace ozu::text {

// Appends a narrow C text (null: empty) laid out by spec, each byte converted on its own with the
// locale; stops at the first byte that is not a character by itself. Returns the units appended.
size_t AppendText(types::string16_t& target, const detail::FormatSpec& spec, const char* text);

// Appends an unsigned value in base (2 to 36) with the given UTF-16 prefix; returns units appended.
size_t FormatIntegerUtf16(types::string16_t& target, const detail::FormatSpec& spec, uint32_t value,
                          uint32_t base, const char16_t* prefix, size_t prefixLength);

// Appends a signed value in the FormatSpec's base: "-" and the magnitude in base 10, the 32-bit unsigned
// form in other bases. Returns the units appended.
size_t FormatIntegerUtf16(types::string16_t& target, const detail::FormatSpec& spec, int32_t value);

// Appends prefix and body laid out by spec; returns the units appended.
size_t AppendPaddedUtf16(types::string16_t& target, const detail::FormatSpec& spec, const char16_t* body,
                         size_t bodyLength, const char16_t* prefix, size_t prefixLength);

// A new string without allocator: the literal, then the number in decimal.
types::string16_t MakeMessageWithNumber(const char16_t* literal, uint64_t number);

}  // namespace ozu::text
