/*
 * Converts text by decoding each input to 32-bit code points and encoding those again in the
 * target form. The main conversions share one pattern: a first pass checks the text and counts,
 * the target is sized once, and a second pass writes through a raw pointer, so both passes must
 * arrive at the same lengths. The range forms report failure as result codes, which
 * NewUtf16FromNative turns into exceptions for the forms that return a string. Nothing is kept
 * between calls, but native conversions read the C locale and AppendNarrowText reads the global
 * C++ locale.
 */
#include "ozu/text/convert.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <locale>
#include <new>
#include <ostream>
#include <stdexcept>
#include <typeinfo>

namespace ozu::text {

namespace {

// Any code other than eOutOfMemory ends as std::bad_cast, so eInvalidArgument and eFail look the
// same to callers of the throwing forms.
[[noreturn]] void ThrowFor(result_t result) {
    if (result == eOutOfMemory) {
        throw std::bad_alloc();
    }
    throw std::bad_cast();
}

// Runs a growth step, reporting every failure of it (length limits included) as std::bad_alloc.
template <typename Step>
void Grow(Step&& step) {
    try {
        // A std::bad_alloc thrown by the step passes through untouched; only std::length_error is
        // translated.
        step();
    } catch (const std::length_error&) {
        throw std::bad_alloc();
    }
}

bool IsUtf8Continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The UTF-16 units of a decoded value: a decoder marker and values up to 0xFFFF take one, the others
// a surrogate pair.
size_t Utf16Units(uint32_t value) {
    return value > 0xFFFF && value <= 0x10FFFF ? 2 : 1;
}

// Writes exactly as many units as Utf16Units counts for the same value. For example 0x1F600 leaves
// 0xF600 after subtracting 0x10000, giving 0xD83D and 0xDE00.
char16_t* EmitUtf16(uint32_t value, char16_t* out) {
    // The marker test comes first because markers lie above 0x10FFFF and would otherwise be split
    // into a surrogate pair. Byte 0xFF arrives as 0xD80000FF and leaves as the unit 0xD8FF.
    if ((value & 0xFFFF0000) == kUtf8ByteMarker) {
        *out++ = static_cast<char16_t>(kByteEscapeFirst + (value & 0xFF));
    } else if (value <= 0xFFFF) {
        *out++ = static_cast<char16_t>(value);
    } else {
        *out++ = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
    }
    return out;
}

// One native character at p, remaining > 0 bytes: the bytes used, or 0 when it does not decode. A zero
// byte is the character 0.
size_t DecodeNative(const char* p, const char* end, uint32_t& value) {
    // std::mbrtowc returns 0 for the zero character, and 0 means failure here, so a zero byte has
    // to be handled before the call.
    if (*p == '\0') {
        value = 0;
        return 1;
    }
    const size_t remaining = static_cast<size_t>(end - p);
    wchar_t wide = 0;
    std::mbstate_t state{};
    const size_t used = std::mbrtowc(&wide, p, remaining, &state);
    // The two casts are the library's answers for an invalid sequence (-1) and for one cut off by
    // the end of the text (-2).
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0 || used > remaining) {
        return 0;
    }
    value = static_cast<uint32_t>(wide);
    return value <= 0x10FFFF ? used : 0;
}

// Gives the UTF-8 decoder the shape ConvertToUtf16 expects. It never returns 0, so the
// eInvalidArgument and eFail exits are not taken for UTF-8.
size_t DecodeUtf8(const char* p, const char* end, uint32_t& value) {
    return DecodeUtf8CodePoint(p, end, value);
}

// Two passes of a decoder over the text: count the units, size the target, write.
template <typename Decode>
result_t ConvertToUtf16(types::range_t<const char*> text, types::string16_t& target, size_t offset,
                        Decode decode) {
    // The counting pass does not touch the target, which is why text that fails to decode leaves
    // it unchanged.
    size_t count = 0;
    uint32_t value = 0;
    for (const char* p = text.begin(); p < text.end();) {
        const size_t used = decode(p, text.end(), value);
        if (used == 0) {
            return eInvalidArgument;
        }
        count += Utf16Units(value);
        p += used;
    }
    size_t size = 0;
    // A wrapped sum would size the target too small for the writing pass, so overflow is reported
    // as lack of memory.
    if (__builtin_add_overflow(offset, count, &size)) {
        return eOutOfMemory;
    }
    try {
        target.resize(size, 0);
    } catch (const std::bad_alloc&) {
        return eOutOfMemory;
    } catch (const std::length_error&) {
        return eOutOfMemory;
    }
    // The pointer is taken after the resize, since growing may move the buffer.
    char16_t* out = target.data() + offset;
    for (const char* p = text.begin(); p < text.end();) {
        const size_t used = decode(p, text.end(), value);
        // The same bytes decoded in the first pass, so this exit needs a decoder whose answer
        // changed in between, such as after a locale switch. Without it a step of 0 would loop
        // forever. The target has already been resized at this point.
        if (used == 0) {
            return eFail;
        }
        out = EmitUtf16(value, out);
        p += used;
    }
    return sOk;
}

// The native bytes of one code point (the zero character is one zero byte); 0 when the locale cannot
// represent it.
size_t EncodeNative(uint32_t codePoint, char* out) {
    if (codePoint == 0) {
        *out = '\0';
        return 1;
    }
    std::mbstate_t state{};
    const size_t used = std::wcrtomb(out, static_cast<wchar_t>(codePoint), &state);
    // std::wcrtomb reports an unrepresentable character as (size_t)-1, which must not reach the
    // callers' size sums.
    return used == static_cast<size_t>(-1) ? 0 : used;
}

template <typename Out>
Out ToNative(const char16_t* text, size_t length) {
    const char16_t* const end = text + length;
    // Every encoding a locale can have writes ASCII as ASCII, and most texts are nothing else.
    if (std::all_of(text, end, [](char16_t unit) { return unit < 0x80; })) {
        // Empty text takes this path too, because std::all_of holds for an empty range. One unit
        // becomes one byte, so the length is known without a counting pass.
        Out native;
        Grow([&] { native.resize(length, '\0'); });
        std::transform(text, end, native.data(), [](char16_t unit) { return static_cast<char>(unit); });
        return native;
    }
    // In the counting pass this is only scratch space, as std::wcrtomb has to write a character to
    // tell its length.
    char bytes[MB_LEN_MAX];
    uint32_t codePoint = 0;
    size_t size = 0;
    for (const char16_t* p = text; p < end;) {
        p += DecodeUtf16(p, end, codePoint);
        const size_t used = EncodeNative(codePoint, bytes);
        if (used == 0) {
            throw std::bad_cast();
        }
        size += used;
    }
    Out native;
    Grow([&] { native.resize(size, '\0'); });
    char* out = native.data();
    for (const char16_t* p = text; p < end;) {
        p += DecodeUtf16(p, end, codePoint);
        const size_t used = EncodeNative(codePoint, bytes);
        // Checked again before the copy so that a failed encoding is never counted as output.
        if (used == 0) {
            throw std::bad_cast();
        }
        std::memcpy(out, bytes, used);
        out += used;
    }
    return native;
}

// The range starts at 0xD880 because bytes below 0x80 always decode as themselves and are never
// escaped.
bool IsByteEscape(uint32_t codePoint) {
    return codePoint >= kByteEscapeLow && codePoint <= kByteEscapeHigh;
}

// Appends 32-bit code points as UTF-16, checking them all before anything is appended.
void AppendWide(types::string16_t& target, const wchar_t* text, size_t length) {
    size_t count = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto value = static_cast<uint32_t>(text[i]);
        // Decoder markers exceed this limit as well, so the marker branch of EmitUtf16 is not
        // reached from here. Surrogate values pass and are copied as single units.
        if (value > 0x10FFFF) {
            throw std::bad_cast();
        }
        count += Utf16Units(value);
    }
    const size_t start = target.size();
    Grow([&] { target.resize(start + count, 0); });
    char16_t* out = target.data() + start;
    for (size_t i = 0; i < length; ++i) {
        out = EmitUtf16(static_cast<uint32_t>(text[i]), out);
    }
}

// A new string holding native text converted to UTF-16.
types::string16_t NewUtf16FromNative(types::range_t<const char*> text) {
    types::string16_t converted;
    const result_t result = MultibyteToUtf16(text, converted, 0);
    if (OZU_FAILED(result)) {
        ThrowFor(result);
    }
    return converted;
}

}  // namespace

// Each length is accepted only if enough bytes remain, the following bytes are continuations and
// the value needs that length; anything else falls through to the marker at the end. For example
// C3 A9 gives (3 << 6) | 0x29 = 0xE9.
size_t DecodeUtf8CodePoint(const char* p, const char* end, uint32_t& value) noexcept {
    const auto b0 = static_cast<unsigned char>(p[0]);
    const size_t remaining = static_cast<size_t>(end - p);
    auto byte = [p](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i]) & 0x3F); };
    if (b0 < 0x80) {
        value = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        // The length test must stay first: it keeps p[1] from being read past the end.
        if (remaining >= 2 && IsUtf8Continuation(p[1])) {
            const uint32_t v = ((b0 & 0x1Fu) << 6) | byte(1);
            // Rejects overlong forms: C0 80 would give 0, which fits in one byte.
            if (v >= 0x80) {
                value = v;
                return 2;
            }
        }
    } else if ((b0 & 0xF0) == 0xE0) {
        if (remaining >= 3 && IsUtf8Continuation(p[1]) && IsUtf8Continuation(p[2])) {
            const uint32_t v = ((b0 & 0x0Fu) << 12) | (byte(1) << 6) | byte(2);
            // Rejects overlong forms and encoded surrogates, for example ED A0 80, which would
            // give 0xD800.
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                value = v;
                return 3;
            }
        }
    } else if ((b0 & 0xF8) == 0xF0) {
        if (remaining >= 4 && IsUtf8Continuation(p[1]) && IsUtf8Continuation(p[2]) &&
            IsUtf8Continuation(p[3])) {
            const uint32_t v = ((b0 & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
            // The upper bound is needed because four bytes can express more than Unicode holds: F4
            // 90 80 80 would give 0x110000.
            if (v >= 0x10000 && v <= 0x10FFFF) {
                value = v;
                return 4;
            }
        }
    }
    // Only the first byte is consumed, and the caller tries the next one afresh. ED A0 80
    // therefore becomes the three units 0xD8ED, 0xD8A0 and 0xD880. No decoded character begins
    // with a low surrogate, so an escape is not joined with the unit after it on the way back.
    value = kUtf8ByteMarker | b0;
    return 1;
}

result_t MultibyteToUtf16(types::range_t<const char*> text, types::string16_t& target, size_t offset) {
    return ConvertToUtf16(text, target, offset, DecodeNative);
}

types::string16_t MultibyteToUtf16(const char* text) {
    return text == nullptr ? types::string16_t() : NewUtf16FromNative({text, text + std::strlen(text)});
}

types::string16_t NativeToUtf16(const std::string& text) {
    return NewUtf16FromNative({text.data(), text.data() + text.size()});
}

result_t Utf8ToUtf16(types::range_t<const char*> text, types::string16_t& target, size_t offset) {
    return ConvertToUtf16(text, target, offset, DecodeUtf8);
}

template <typename Out>
Out Utf16ToUtf8(const char16_t* text, size_t length) {
    const char16_t* const end = text + length;
    uint32_t codePoint = 0;
    size_t size = 0;
    for (const char16_t* p = text; p < end;) {
        const size_t units = DecodeUtf16(p, end, codePoint);
        // This choice must match the one in the writing loop below, or the output would not fit
        // the size computed here.
        size += units == 1 && IsByteEscape(codePoint) ? 1 : Utf8Size(codePoint);
        p += units;
    }
    Out utf8;
    Grow([&] { utf8.resize(size, '\0'); });
    char* out = utf8.data();
    for (const char16_t* p = text; p < end;) {
        const size_t units = DecodeUtf16(p, end, codePoint);
        if (units == 1 && IsByteEscape(codePoint)) {
            *out++ = static_cast<char>(codePoint & 0xFF);
        } else {
            out += EncodeUtf8(codePoint, out);
        }
        p += units;
    }
    return utf8;
}

// The template's body is visible only in this source file, so a further Out type needs its own
// instantiation here.
template types::string8_t Utf16ToUtf8<types::string8_t>(const char16_t*, size_t);
template std::string Utf16ToUtf8<std::string>(const char16_t*, size_t);

std::string Utf16ToMultibyte(const char16_t* text, size_t length) {
    return ToNative<std::string>(text, length);
}

std::string Utf16ToMultibyte(const types::string16_t& text) {
    return ToNative<std::string>(text.data(), text.size());
}

types::string8_t Utf16ToNative(const types::string16_t& text) {
    return ToNative<types::string8_t>(text.data(), text.size());
}

// The whole text is converted before the stream is touched. Only std::bad_cast is swallowed;
// std::bad_alloc still reaches the caller.
void WriteUtf16(std::ostream& os, const types::string16_t& text) {
    std::string native;
    try {
        native = ToNative<std::string>(text.data(), text.size());
    } catch (const std::bad_cast&) {
        return;
    }
    os.write(native.data(), static_cast<std::streamsize>(native.size()));
}

types::string16_t WideToString16(const std::wstring& text) {
    types::string16_t converted;
    AppendWide(converted, text.data(), text.size());
    return converted;
}

void AppendNarrowText(types::string16_t& message, const char* text) {
    if (text == nullptr) {
        return;
    }
    // Widened as a wide string stream on the global locale would widen it.
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale());
    // Widening into a separate string first means that a byte without a valid wide form makes
    // AppendWide throw while the message is still unchanged.
    std::wstring wide;
    for (const char* p = text; *p != '\0'; ++p) {
        wide.push_back(ctype.widen(*p));
    }
    AppendWide(message, wide.data(), wide.size());
}

std::string ToStdString(const types::string8_t& text) {
    std::string copy;
    Grow([&] { copy.assign(text.data(), text.size()); });
    return copy;
}

bool StartsWith(const types::string8_t& text, const char* prefix, size_t prefixLength) noexcept {
    // The size test bounds the comparison, and the test for 0 keeps std::memcmp from being called
    // with a pointer that may be null.
    return text.size() >= prefixLength &&
           (prefixLength == 0 || std::memcmp(text.data(), prefix, prefixLength) == 0);
}

bool StartsWith(const types::string8_t& text, const types::string8_t& prefix) noexcept {
    return StartsWith(text, prefix.data(), prefix.size());
}

}  // namespace ozu::text

namespace ozu {

types::string16_t ResultCodeToText16(result_t code) {
    const std::string_view text = ResultCodeToText(code);
    // The view's length is passed on, so the text needs no terminating zero.
    return text::NewUtf16FromNative({text.data(), text.data() + text.size()});
}

}  // namespace ozu
