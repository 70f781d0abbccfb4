#pragma once
// Conversions between the locale's multibyte encoding (native), UTF-8, UTF-16 framework strings and
// the C library's wide characters, and the small text helpers that go with them.
//
// Native conversions go one character at a time through the C library with a fresh conversion state,
// so they need the locale to be set once at start-up and may then run on any thread at once. The
// UTF-8 conversions do not depend on the locale: a byte that does not start a valid sequence travels
// through UTF-16 as the unit 0xD800 + byte and comes back unchanged.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "ozu/containers/range.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"

namespace ozu::text {

// Marker of an undecodable byte b as DecodeUtf8CodePoint reports it: kUtf8ByteMarker | b.
inline constexpr uint32_t kUtf8ByteMarker = 0xD8000000;
// UTF-16 units that carry an undecodable byte b as kByteEscapeFirst + b.
inline constexpr char16_t kByteEscapeFirst = 0xD800;
inline constexpr char16_t kByteEscapeLow = 0xD880;
inline constexpr char16_t kByteEscapeHigh = 0xD8FF;

// Decodes the code point at p (p < end); returns the bytes used (1 to 4). Undecodable input (a stray
// continuation byte, a cut, overlong or surrogate sequence, a value above 0x10FFFF) yields the marker
// of the first byte and length 1.
size_t DecodeUtf8CodePoint(const char* p, const char* end, uint32_t& value) noexcept;

// Reads the code point at p (p < end): a high surrogate directly followed by a low one is one code
// point of two units, any other unit (a lone surrogate included) one code point by itself.
inline size_t DecodeUtf16(const char16_t* p, const char16_t* end, uint32_t& codePoint) noexcept {
    const uint32_t unit = *p;
    if (unit >= 0xD800 && unit <= 0xDBFF && end - p >= 2 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        codePoint = 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00u);
        return 2;
    }
    codePoint = unit;
    return 1;
}

// Bytes of the standard UTF-8 form of a code point up to 0x10FFFF (surrogate values as 3 bytes).
inline size_t Utf8Size(uint32_t codePoint) noexcept {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Writes the standard UTF-8 form of a code point; returns the bytes written (Utf8Size).
inline size_t EncodeUtf8(uint32_t codePoint, char* out) noexcept {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// Native text to UTF-16. The range forms write the text into target from offset on (offset 0
// replaces the content, the current size appends; units before the offset are kept, a gap after the
// old end is zero) and return sOk, eInvalidArgument for text that does not decode (target unchanged),
// eOutOfMemory when the target cannot grow. The other forms throw std::bad_cast and std::bad_alloc.
types::string16_t MultibyteToUtf16(const char* text);  // null: empty
types::string16_t NativeToUtf16(const std::string& text);
result_t MultibyteToUtf16(types::range_t<const char*> text, types::string16_t& target, size_t offset);

// UTF-8 to UTF-16, into target from offset on as above; undecodable bytes are escaped, so the only
// failure is eOutOfMemory.
result_t Utf8ToUtf16(types::range_t<const char*> text, types::string16_t& target, size_t offset);

// UTF-16 to UTF-8 (Out is types::string8_t or std::string). A unit from 0xD880 to 0xD8FF standing
// alone is an escaped byte and becomes that byte again; every other lone surrogate becomes its
// 3-byte form. Throws std::bad_alloc.
template <typename Out = types::string8_t>
Out Utf16ToUtf8(const char16_t* text, size_t length);
template <typename Out = types::string8_t>
Out Utf16ToUtf8(const types::string16_t& text) {
    return Utf16ToUtf8<Out>(text.data(), text.size());
}

// UTF-16 to native text; a character the locale cannot represent (a lone surrogate in a UTF-8
// locale, for one) throws std::bad_cast. Throws std::bad_alloc.
std::string Utf16ToMultibyte(const char16_t* text, size_t length);
std::string Utf16ToMultibyte(const types::string16_t& text);
types::string8_t Utf16ToNative(const types::string16_t& text);

// Writes UTF-16 text to a stream in the native encoding with one write, or nothing at all when any
// character cannot be converted.
void WriteUtf16(std::ostream& os, const types::string16_t& text);

// 32-bit code points to UTF-16; a value above 0x10FFFF throws std::bad_cast before anything is built.
types::string16_t WideToString16(const std::wstring& text);

// Appends a narrow C text to a UTF-16 message, each byte widened with the global C++ locale, as a wide
// string stream does. Throws std::bad_cast (a byte that widens to no character) and std::bad_alloc.
void AppendNarrowText(types::string16_t& message, const char* text);

// A std::string with the same bytes, zero bytes included. Throws std::bad_alloc.
std::string ToStdString(const types::string8_t& text);

// True when text begins with the prefix (always for an empty prefix).
bool StartsWith(const types::string8_t& text, const char* prefix, size_t prefixLength) noexcept;
bool StartsWith(const types::string8_t& text, const types::string8_t& prefix) noexcept;

}  // namespace ozu::text

namespace ozu {

// The text of ResultCodeToText as a new UTF-16 string. Throws std::bad_alloc or std::bad_cast.
types::string16_t ResultCodeToText16(result_t code);

}  // namespace ozu
