/*
 * Lays out integers and short texts by a FormatSpec, for output streams in the first half and for
 * UTF-16 strings in the second. Both halves take the pad's length and place from LayoutFor, so the
 * same record gives the same layout in either target. Numbers become digits in a DigitText on the
 * stack and are then written as prefix, pad and body in the order the layout asks for. A fill
 * character that the target cannot hold in one element is left out and not counted in the returned
 * length.
 */
#include "ozu/text/format.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <ostream>

namespace ozu::detail {

// Leaves out untouched on failure. In a UTF-8 locale the fill 0xE9 takes two bytes and is refused,
// while '0' passes.
bool NarrowFill(uint32_t fill, char& out) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    if (std::wcrtomb(bytes, static_cast<wchar_t>(fill), &state) != 1) {
        return false;
    }
    out = bytes[0];
    return true;
}

bool PropertyName::Assign(std::string_view name) {
    // Tested before anything is written, so a refused name leaves the old one in place.
    if (name.size() > 31) {
        return false;
    }
    // Clears the remains of a longer earlier name.
    std::memset(m_bytes, 0, sizeof(m_bytes));
    // An empty view may hold a null pointer, which std::memcpy must not be given even for 0 bytes.
    if (!name.empty()) {
        std::memcpy(m_bytes, name.data(), name.size());
    }
    // Stores the unused room instead of the length. A name of 4 bytes stores 27, and Size()
    // returns 31 - 27 = 4; a name of 31 bytes stores 0, which doubles as its terminator.
    m_bytes[31] = static_cast<char>(31 - name.size());
    return true;
}

namespace {

// Writes count copies of a narrow fill to a stream; returns the count written.
size_t PutFill(std::ostream& os, bool haveFill, char fill, uint64_t count) {
    if (!haveFill) {
        return 0;
    }
    for (uint64_t i = 0; i < count; ++i) {
        os.put(fill);
    }
    return count;
}

}  // namespace

// The pad is computed for prefix and body together. With width 8, fill '0', alignment 0, prefix
// "0x" and body "1f", the pad is 4 and the result is "0x00001f".
size_t WritePaddedToStream(std::ostream& os, const FormatSpec& spec, const char* body, size_t bodyLength,
                           const char* prefix, size_t prefixLength) {
    const Layout layout = LayoutFor(spec, prefixLength + bodyLength);
    if (layout.pad == 0 && prefixLength == 0) {
        os.write(body, static_cast<std::streamsize>(bodyLength));
        return bodyLength;
    }
    char fill = ' ';
    // The fill is converted only when there is a pad, which spares the locale call otherwise.
    const bool haveFill = layout.pad != 0 && NarrowFill(spec.fill, fill);
    size_t written = 0;
    if (layout.place == Layout::Before) {
        written += PutFill(os, haveFill, fill, layout.pad);
    }
    os.write(prefix, static_cast<std::streamsize>(prefixLength));
    if (layout.place == Layout::Between) {
        written += PutFill(os, haveFill, fill, layout.pad);
    }
    os.write(body, static_cast<std::streamsize>(bodyLength));
    if (layout.place == Layout::After) {
        written += PutFill(os, haveFill, fill, layout.pad);
    }
    // Counts the characters handed to the stream; the stream's own state is not consulted.
    return written + prefixLength + bodyLength;
}

size_t WriteUnsigned(std::ostream& os, const FormatSpec& spec, uint64_t value, uint32_t base,
                     const char* prefix, size_t prefixLength) {
    // Clamped first, so that the showbase prefix and the digits follow the same radix. The radix
    // comes from the base argument, not from spec.base.
    base = ClampBase(base);
    const std::string_view shown = NumberPrefix(prefix, prefixLength, spec.showbase, base);
    // Must outlive the write, because View() points into this object's scratch area.
    const DigitText digits(value, base);
    return WritePaddedToStream(os, spec, digits.View().data(), digits.View().size(), shown.data(),
                               shown.size());
}

std::ostream& WritePropertyValue(std::ostream& os, const NamedPropertyValue& property) {
    const std::string_view name = property.name.View();
    os.write(name.data(), static_cast<std::streamsize>(name.size()));
    os.put('=');
    // The type code alone decides how the untyped pointer is read, so it must agree with the
    // object behind it.
    switch (property.typeCode) {
        case 7: {
            const auto& text = *static_cast<const types::string8_t*>(property.value);
            os.write(text.data(), static_cast<std::streamsize>(text.size()));
            break;
        }
        case 20:
            os << *static_cast<const int32_t*>(property.value);
            break;
        case 21:
            os << *static_cast<const uint32_t*>(property.value);
            break;
        case 22:
            os << *static_cast<const int64_t*>(property.value);
            break;
        case 23:
            os << *static_cast<const uint64_t*>(property.value);
            break;
        default:
            // Prints only the code and never reads the value, so the pointer does not matter here.
            os << "<typeid=" << property.typeCode << '>';
            break;
    }
    return os;
}

}  // namespace ozu::detail

namespace ozu::text {

namespace {

using detail::FormatSpec;
using detail::Layout;

// Appends n copies of the FormatSpec's fill, which must be a single UTF-16 unit.
size_t AppendFill(types::string16_t& target, const FormatSpec& spec, uint64_t n) {
    // A fill above 0xFFFF would need a surrogate pair, so the pad is dropped instead.
    if (n == 0 || spec.fill > 0xFFFF) {
        return 0;
    }
    return target.append(static_cast<size_t>(n), spec.fill);
}

// Lays out a prefix and a body whose pieces are appended by the given functions; n is their
// character count.
template <typename PrefixFn, typename BodyFn>
size_t AppendLaidOut(types::string16_t& target, const FormatSpec& spec, uint64_t n, PrefixFn&& appendPrefix,
                     BodyFn&& appendBody) {
    // The pad is fixed from n before anything is appended, so n has to be the length the two
    // functions are going to append.
    const Layout layout = detail::LayoutFor(spec, n);
    size_t written = 0;
    if (layout.place == Layout::Before) {
        written += AppendFill(target, spec, layout.pad);
    }
    written += appendPrefix();
    if (layout.place == Layout::Between) {
        written += AppendFill(target, spec, layout.pad);
    }
    written += appendBody();
    if (layout.place == Layout::After) {
        written += AppendFill(target, spec, layout.pad);
    }
    return written;
}

// Appends narrow ASCII text (digits and prefixes) unit by unit.
size_t AppendAscii(types::string16_t& target, std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    // Large enough for its callers: DigitText yields at most 64 digits and ShowbasePrefix at most
    // two characters.
    char16_t units[detail::kMaxDigits];
    for (size_t i = 0; i < text.size(); ++i) {
        units[i] = static_cast<unsigned char>(text[i]);
    }
    target.append(units, text.size());
    return text.size();
}

size_t AppendUnits(types::string16_t& target, const char16_t* units, size_t count) {
    target.append(units, count);
    return count;
}

size_t AppendUnsigned(types::string16_t& target, const FormatSpec& spec, uint64_t value, uint32_t base,
                      const char16_t* prefix, size_t prefixLength) {
    base = detail::ClampBase(base);
    const detail::DigitText digits(value, base);
    const std::string_view body = digits.View();
    // A prefix given by the caller takes precedence over showbase, the same rule NumberPrefix
    // applies for streams.
    if (prefixLength == 0 && spec.showbase) {
        const std::string_view shown = detail::ShowbasePrefix(base);
        return AppendLaidOut(
            target, spec, shown.size() + body.size(), [&] { return AppendAscii(target, shown); },
            [&] { return AppendAscii(target, body); });
    }
    return AppendLaidOut(
        target, spec, prefixLength + body.size(), [&] { return AppendUnits(target, prefix, prefixLength); },
        [&] { return AppendAscii(target, body); });
}

}  // namespace

size_t AppendText(types::string16_t& target, const FormatSpec& spec, const char* text) {
    // Stays 0 for a null text and for precision 0, so neither is read.
    size_t length = 0;
    if (text != nullptr && spec.precision < 0) {
        length = std::strlen(text);
    } else if (text != nullptr && spec.precision > 0) {
        // strnlen stops at the limit, so a text with a precision needs no terminating zero within
        // that many bytes.
        length = strnlen(text, static_cast<size_t>(spec.precision));
    }
    return AppendLaidOut(
        target, spec, length, [] { return size_t{0}; },
        [&] {
            size_t converted = 0;
            for (; converted < length; ++converted) {
                wchar_t wide = 0;
                std::mbstate_t state{};
                // Offering one byte at a time makes the lead byte of a longer character come back
                // as incomplete, not as 1. In a UTF-8 locale conversion therefore stops at the
                // first non-ASCII byte.
                if (std::mbrtowc(&wide, text + converted, 1, &state) != 1 ||
                    static_cast<uint32_t>(wide) > 0xFFFF) {
                    break;
                }
                target.append(1, static_cast<uint32_t>(wide));
            }
            return converted;
        });
}

size_t FormatIntegerUtf16(types::string16_t& target, const FormatSpec& spec, uint32_t value, uint32_t base,
                          const char16_t* prefix, size_t prefixLength) {
    return AppendUnsigned(target, spec, value, base, prefix, prefixLength);
}

size_t FormatIntegerUtf16(types::string16_t& target, const FormatSpec& spec, int32_t value) {
    if (detail::ClampBase(spec.base) == 10 && value < 0) {
        const char16_t minus = u'-';
        // Widening to 64 bits before negating keeps the smallest value exact: -2147483648 gives
        // 2147483648, which does not fit in int32_t.
        return AppendUnsigned(target, spec, 0 - static_cast<uint64_t>(static_cast<int64_t>(value)), 10,
                              &minus, 1);
    }
    // In other bases a negative value shows its 32-bit pattern, so -1 in base 16 gives "ffffffff".
    return AppendUnsigned(target, spec, static_cast<uint32_t>(value), spec.base, nullptr, 0);
}

size_t AppendPaddedUtf16(types::string16_t& target, const FormatSpec& spec, const char16_t* body,
                         size_t bodyLength, const char16_t* prefix, size_t prefixLength) {
    return AppendLaidOut(
        target, spec, static_cast<uint64_t>(prefixLength) + bodyLength,
        [&] { return AppendUnits(target, prefix, prefixLength); },
        [&] { return AppendUnits(target, body, bodyLength); });
}

types::string16_t MakeMessageWithNumber(const char16_t* literal, uint64_t number) {
    types::string16_t message(literal);
    // kPlainSpec has width 0, so the digits follow the literal without a pad.
    AppendUnsigned(message, detail::kPlainSpec, number, 10, nullptr, 0);
    return message;
}

}  // namespace ozu::text
