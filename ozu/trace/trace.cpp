/*
 * Turns the values of one trace statement into bytes in a buffer lent by the tracer. BeginTrace
 * obtains the first buffer, a TraceStream formats into it, and Submit gives it back as a finished
 * line. Integer and text writers work out a prefix, a body and a layout for WriteLaidOut, and the
 * bytes reach the buffer through Append, AppendRepeated or Reserve, which ask MakeRoom for space.
 * Writers led by the stream's flags and width reset the width, while those led by a FormatSpec
 * leave it alone. A refused growth is not reported to the statement; it shows only as lost text.
 */
#include "ozu/trace/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "ozu/text/convert.h"

namespace ozu {

std::string_view TraceLevelTag(int32_t level) noexcept {
    static constexpr std::string_view kTags[] = {"NON", "ALW", "CRT", "ERR", "DNG", "WRN",
                                                 "IMP", "INF", "DBG", "PRN", "ANY"};
    // The clamp keeps the index within the eleven tags: 750 gives 7, "INF", while -5 gives 0 and
    // 5000 gives 10.
    return kTags[std::clamp(level, 0, 1000) / 100];
}

namespace detail {

NullTracer* NullTracer::Instance() noexcept {
    static NullTracer instance;
    return &instance;
}

result_t NullTracer::QueryInterface(iid_t iid, void** out) {
    // The interface is checked before the pointer, so an unknown iid yields eNoInterface even when
    // out is null.
    if (iid != IidOf<IObject>() && iid != IidOf<ITracer>()) {
        return eNoInterface;
    }
    if (out == nullptr) {
        return eInvalidArgument;
    }
    *out = static_cast<ITracer*>(this);
    return sOk;
}

TraceRecord* BeginTrace(TraceRecord& record, ITracer* tracer, int32_t level) noexcept {
    if (tracer == nullptr) {
        return nullptr;
    }
    // Cleared first, so that a tracer which returns sOk without storing a buffer is recognized as
    // not tracing.
    record.buffer = nullptr;
    if (tracer->GetRecordBuffer(level, &record, TraceStream::kFirstCapacity) != sOk ||
        record.buffer == nullptr) {
        return nullptr;
    }
    // Set only after a grant; MakeRoom and Submit later reach the tracer through this pointer.
    record.tracer = tracer;
    return &record;
}

// The capacity is taken to be kFirstCapacity because BeginTrace asked for that size. Its
// initializer reads m_buffer, so m_buffer has to stay declared before m_capacity.
TraceStream::TraceStream(TraceRecord* record) noexcept
    : m_record(record),
      m_buffer(record != nullptr ? record->buffer : nullptr),
      m_capacity(m_buffer != nullptr ? kFirstCapacity : 0) {}

// Makes sure count more bytes fit after m_length, growing through the tracer if needed. On success
// m_buffer may have moved, so callers must compute their write position afterwards. A null record,
// as after Submit, makes every request fail.
bool TraceStream::MakeRoom(uint64_t count) noexcept {
    if (m_record == nullptr) {
        return false;
    }
    uint64_t needed = 0;
    // A length that would wrap around drops only this piece; the line written so far stays.
    if (__builtin_add_overflow(m_length, count, &needed)) {
        return false;
    }
    if (needed <= m_capacity) {
        return true;
    }
    // Doubling keeps the number of growth requests low, and a large piece gets exactly what it
    // needs. With 500 of 512 bytes used, 20 more ask for 1024, but 2000 more ask for 2500. The
    // doubled value saturates instead of wrapping.
    const uint64_t doubled = m_capacity > std::numeric_limits<uint64_t>::max() / 2
                                 ? std::numeric_limits<uint64_t>::max()
                                 : 2 * m_capacity;
    const uint64_t capacity = std::max(doubled, needed);
    ITracer* tracer = m_record->tracer;
    if (tracer != nullptr && tracer->GetRecordBuffer(eTraceAny, m_record, capacity) == sOk &&
        m_record->buffer != nullptr) {
        m_buffer = m_record->buffer;
        m_capacity = capacity;
        return true;
    }
    // The line is lost; what follows starts it again in whatever buffer the tracer left.
    m_buffer = m_record->buffer;
    // With length and capacity both 0, the next non-empty piece asks the tracer again, this time
    // for exactly its own size. The piece that caused the refusal is not retried.
    m_length = 0;
    m_capacity = 0;
    return false;
}

void TraceStream::Append(const char* bytes, uint64_t count) noexcept {
    // An empty piece is skipped before memcpy, so a null pointer with count 0 is harmless and does
    // not trigger a growth request.
    if (count != 0 && MakeRoom(count)) {
        std::memcpy(m_buffer + m_length, bytes, count);
        m_length += count;
    }
}

void TraceStream::AppendRepeated(char byte, uint64_t count) noexcept {
    if (count != 0 && MakeRoom(count)) {
        std::memset(m_buffer + m_length, byte, count);
        m_length += count;
    }
}

// The length is advanced before anything is written, so the caller must fill all count bytes or
// the line will contain stale ones. The pointer holds only until the next growth, which may move
// the buffer.
char* TraceStream::Reserve(uint64_t count) noexcept {
    if (!MakeRoom(count)) {
        return nullptr;
    }
    char* room = m_buffer + m_length;
    m_length += count;
    return room;
}

template <typename BodyWriter>
void TraceStream::WriteLaidOut(const Layout& layout, bool hasFill, char fill, std::string_view prefix,
                               BodyWriter&& writeBody) noexcept {
    // Without a usable fill the padding is dropped altogether rather than replaced by blanks. Each
    // part is appended separately, so if growth is refused midway, the parts after it start the
    // line anew.
    const uint64_t pad = hasFill ? layout.pad : 0;
    if (layout.place == Layout::Before) {
        AppendRepeated(fill, pad);
    }
    Append(prefix.data(), prefix.size());
    if (layout.place == Layout::Between) {
        AppendRepeated(fill, pad);
    }
    writeBody();
    if (layout.place == Layout::After) {
        AppendRepeated(fill, pad);
    }
}

namespace {

// The layout of the flag-based writers for n characters: the stream's width and adjustment.
Layout LayoutByFlags(int64_t width, int32_t flags, uint64_t n) {
    Layout layout;
    // A zero or negative width gives no padding, and the comparison comes before the subtraction
    // so that it cannot wrap: width 8 with n = 3 pads 5, width 2 pads 0.
    layout.pad = width > 0 && static_cast<uint64_t>(width) > n ? static_cast<uint64_t>(width) - n : 0;
    // Left wins over Internal if both are set, and neither means padding in front. With Internal,
    // width 6 and fill '0', the prefix "-" and the body "42" become "-00042".
    layout.place = (flags & TraceStream::Left) != 0       ? Layout::After
                   : (flags & TraceStream::Internal) != 0 ? Layout::Between
                                                          : Layout::Before;
    return layout;
}

std::string_view View(const char* text, size_t length) {
    return length == 0 ? std::string_view() : std::string_view(text, length);
}

}  // namespace

TraceStream& TraceStream::Write(const char* prefix, size_t prefixLength, const char* text,
                                size_t textLength) noexcept {
    // The prefix counts towards the width. The width is cleared only after the write, so it
    // applies to one value, as with a standard stream.
    const Layout layout = LayoutByFlags(m_width, m_flags, static_cast<uint64_t>(prefixLength) + textLength);
    WriteLaidOut(layout, true, m_fill, View(prefix, prefixLength), [&] { Append(text, textLength); });
    m_width = 0;
    return *this;
}

TraceStream& TraceStream::WriteUtf16(const char* prefix, size_t prefixLength, const char16_t* text,
                                     size_t length) noexcept {
    // Padding is computed from UTF-16 units, not from the bytes written: a character made of a
    // surrogate pair counts as 2 although its UTF-8 form has 4 bytes.
    const Layout layout = LayoutByFlags(m_width, m_flags, static_cast<uint64_t>(prefixLength) + length);
    WriteLaidOut(layout, true, m_fill, View(prefix, prefixLength), [&] {
        const char16_t* const end = text + length;
        // The first pass only measures, so that one Reserve covers the whole text and a refused
        // growth cannot leave half of it behind. The second pass must decode in the same way,
        // because it writes without further bounds checks.
        uint64_t size = 0;
        uint32_t codePoint = 0;
        for (const char16_t* p = text; p < end;) {
            p += text::DecodeUtf16(p, end, codePoint);
            size += text::Utf8Size(codePoint);
        }
        char* out = Reserve(size);
        if (out == nullptr) {
            return;
        }
        for (const char16_t* p = text; p < end;) {
            p += text::DecodeUtf16(p, end, codePoint);
            out += text::EncodeUtf8(codePoint, out);
        }
    });
    m_width = 0;
    return *this;
}

TraceStream& TraceStream::WriteIntegerByFlags(uint64_t magnitude, bool negative) noexcept {
    const int32_t basefield = m_flags & BaseField;
    // Hex or Oct counts only when it is the sole base bit; no bit or a mixture gives decimal.
    const uint32_t base = basefield == Hex ? 16 : basefield == Oct ? 8 : 10;
    // A minus sign takes the place of any base prefix. Passing it as the prefix, not as part of
    // the digits, lets Internal adjustment pad between sign and number.
    const std::string_view prefix =
        negative ? std::string_view("-") : NumberPrefix(nullptr, 0, (m_flags & ShowBase) != 0, base);
    const DigitText digits(magnitude, base);
    return Write(prefix.data(), prefix.size(), digits.View().data(), digits.View().size());
}

namespace {

// In decimal a negative value is "-" and its magnitude; in hex and oct a signed value is written as
// the unsigned value of its own width.
template <typename Signed>
std::pair<uint64_t, bool> SignedDigits(int32_t flags, Signed value) {
    using Unsigned = std::make_unsigned_t<Signed>;
    const int32_t basefield = flags & TraceStream::BaseField;
    if (basefield != TraceStream::Hex && basefield != TraceStream::Oct && value < 0) {
        // Widening and negating in unsigned arithmetic avoids signed overflow for the lowest
        // value: a signed char of -128 gives 128, and the lowest 64-bit value gives 2^63.
        return {0 - static_cast<uint64_t>(static_cast<int64_t>(value)), true};
    }
    // Going through the unsigned type of the same width stops sign extension: in hex, a signed
    // char of -1 is ff and an int of -1 is ffffffff.
    return {static_cast<Unsigned>(value), false};
}

}  // namespace

// Written as a number, unlike plain char: a value of 65 appears as "65", not as "A".
TraceStream& TraceStream::operator<<(signed char value) noexcept {
    const auto [magnitude, negative] = SignedDigits(m_flags, value);
    return WriteIntegerByFlags(magnitude, negative);
}

TraceStream& TraceStream::operator<<(short value) noexcept {
    const auto [magnitude, negative] = SignedDigits(m_flags, value);
    return WriteIntegerByFlags(magnitude, negative);
}

TraceStream& TraceStream::operator<<(int value) noexcept {
    const auto [magnitude, negative] = SignedDigits(m_flags, value);
    return WriteIntegerByFlags(magnitude, negative);
}

TraceStream& TraceStream::operator<<(long value) noexcept {
    const auto [magnitude, negative] = SignedDigits(m_flags, value);
    return WriteIntegerByFlags(magnitude, negative);
}

TraceStream& TraceStream::operator<<(unsigned long value) noexcept {
    return WriteIntegerByFlags(value, false);
}

TraceStream& TraceStream::WriteUnsignedBase(uint64_t value, uint32_t base, const char* prefix,
                                            size_t prefixLength) noexcept {
    // A base below 2 becomes 2. Unlike WriteIntBase, this writer takes showbase, width and fill
    // from the stream.
    base = std::clamp<uint32_t>(base, 2, 16);
    const std::string_view shown = NumberPrefix(prefix, prefixLength, (m_flags & ShowBase) != 0, base);
    const DigitText digits(value, base);
    return Write(shown.data(), shown.size(), digits.View().data(), digits.View().size());
}

TraceStream& TraceStream::operator<<(double value) noexcept {
    // Taken and reset at once, so the width is used up even if formatting fails below.
    const int64_t width = std::exchange(m_width, 0);
    // Past 1100 digits a double's exact decimal expansion has only zeros left, so the clamp changes
    // nothing that is written.
    const int precision = static_cast<int>(std::clamp<int64_t>(m_precision, -1, 1100));
    // Without a float flag, or with both set, the value is written in fixed notation; there is no
    // shortest form as in a standard stream's default.
    const bool scientific = (m_flags & FloatField) == Scientific;
    char text[128];
    const int formatted = std::snprintf(text, sizeof(text), scientific ? "%.*e" : "%.*f", precision, value);
    if (formatted < 0) {
        return *this;
    }
    // The field as snprintf would lay it out with the width (blanks on the left, on the right for a
    // negative width), cut to the 127 characters that fit the scratch area.
    constexpr uint64_t kMost = sizeof(text) - 1;
    // snprintf returns the untruncated length, so padding is measured against the full number:
    // 1e300 with precision 6 has 308 characters, needs no padding at width 200, and is cut to 127.
    const uint64_t full = static_cast<uint64_t>(formatted);
    const uint64_t field = width < 0 ? 0 - static_cast<uint64_t>(width) : static_cast<uint64_t>(width);
    const uint64_t pad = field > full ? field - full : 0;
    const uint64_t kept = std::min(full, kMost);
    char out[sizeof(text)];
    uint64_t length = 0;
    if (width >= 0) {
        // Blanks take the space first: a number of 8 characters at width 10 gets 2 blanks, but at
        // width 200 the blanks fill all 127 places and no digit is left. The stream's fill and
        // adjustment flags play no part here.
        length = std::min(pad, kMost);
        std::memset(out, ' ', length);
        const uint64_t copied = std::min(kept, kMost - length);
        std::memcpy(out + length, text, copied);
        length += copied;
    } else {
        std::memcpy(out, text, kept);
        const uint64_t blanks = std::min(pad, kMost - kept);
        std::memset(out + kept, ' ', blanks);
        length = kept + blanks;
    }
    // Append rather than Write, since the field is already laid out.
    Append(out, length);
    return *this;
}

// Takes a fill that is already narrowed, so WriteHexBytes can narrow it once and reuse it for
// every byte.
TraceStream& TraceStream::WriteIntBaseNarrowed(const FormatSpec& spec, bool hasFill, char fill,
                                               uint64_t value, uint32_t base, const char* prefix,
                                               size_t prefixLength) noexcept {
    base = ClampBase(base);
    const std::string_view shown = NumberPrefix(prefix, prefixLength, spec.showbase, base);
    const DigitText digits(value, base);
    const std::string_view body = digits.View();
    const Layout layout = LayoutFor(spec, shown.size() + body.size());
    WriteLaidOut(layout, hasFill, fill, shown, [&] { Append(body.data(), body.size()); });
    return *this;
}

TraceStream& TraceStream::WriteIntBase(const FormatSpec& spec, uint64_t value, uint32_t base,
                                       const char* prefix, size_t prefixLength) noexcept {
    char fill = ' ';
    const bool hasFill = NarrowFill(spec.fill, fill);
    return WriteIntBaseNarrowed(spec, hasFill, fill, value, base, prefix, prefixLength);
}

TraceStream& TraceStream::WriteSigned(const FormatSpec& spec, int32_t value) noexcept {
    const uint32_t base = ClampBase(spec.base);
    if (base == 10 && value < 0) {
        return WriteIntBase(spec, 0 - static_cast<uint64_t>(static_cast<int64_t>(value)), 10, "-", 1);
    }
    // The cast to 32 bits keeps a negative value at its own width: -1 in base 16 is ffffffff, not
    // sixteen f digits.
    return WriteIntBase(spec, static_cast<uint32_t>(value), base, nullptr, 0);
}

TraceStream& TraceStream::WritePadded(const FormatSpec& spec, const char* body, size_t bodyLength,
                                      const char* prefix, size_t prefixLength) noexcept {
    const Layout layout = LayoutFor(spec, static_cast<uint64_t>(prefixLength) + bodyLength);
    char fill = ' ';
    // The fill is narrowed only when there is padding to write.
    const bool hasFill = layout.pad != 0 && NarrowFill(spec.fill, fill);
    WriteLaidOut(layout, hasFill, fill, View(prefix, prefixLength), [&] { Append(body, bodyLength); });
    return *this;
}

TraceStream& TraceStream::WriteHexBytes(types::const_blob_range_t bytes, const char* separator,
                                        bool separatorFirst, const char* emptyText) noexcept {
    const uint8_t* const begin = bytes.begin();
    const uint8_t* const end = bytes.end();
    if (begin == end) {
        // Goes through operator<<, so a null emptyText becomes "(null)" and the stream's width
        // applies to it.
        return *this << emptyText;
    }
    char fill = ' ';
    const bool hasFill = NarrowFill(kHexByteSpec.fill, fill);
    for (const uint8_t* p = begin; p != end; ++p) {
        // The bytes 01 ab with separator ":" give "01:ab", or ":01:ab" when separatorFirst is set.
        // A pending stream width is spent on the first separator, as the bytes follow their own
        // spec.
        if (p != begin || separatorFirst) {
            *this << separator;
        }
        WriteIntBaseNarrowed(kHexByteSpec, hasFill, fill, *p, 16, nullptr, 0);
    }
    return *this;
}

TraceStream& TraceStream::AppendFill(uint64_t count) noexcept {
    AppendRepeated(m_fill, count);
    return *this;
}

TraceStream& TraceStream::Repeat(uint64_t count, wchar_t character) noexcept {
    char narrowed = 0;
    // A character that does not narrow to one byte writes nothing, whatever the count.
    if (NarrowFill(static_cast<uint32_t>(character), narrowed)) {
        AppendRepeated(narrowed, count);
    }
    return *this;
}

TraceStream& TraceStream::operator<<(const char* text) noexcept {
    // Checked here because strlen must not be given a null pointer.
    if (text == nullptr) {
        return Write(nullptr, 0, "(null)", 6);
    }
    return Write(nullptr, 0, text, std::strlen(text));
}

TraceStream& TraceStream::operator<<(const CheckLocation& location) noexcept {
    // The line number follows the stream's current base and flags, so this head reads as decimal
    // only while the stream is in its default state.
    return *this << location.file << ":" << static_cast<int>(location.line) << "(" << location.expression
                 << "),(" << location.check << ") failed: ";
}

TraceStream& TraceStream::operator<<(const ResultFormatter& result) noexcept {
    *this << "0x";
    // The spec decides the layout, whatever base or width the stream has. Reducing the code to 32
    // bits keeps one with its top bit set at eight digits, as in 0x8000004b.
    WriteIntBase(kResultCodeSpec, static_cast<uint32_t>(result.code), 16, nullptr, 0);
    if (result.textOf != nullptr) {
        const std::string_view text = result.textOf(result.code);
        if (!text.empty()) {
            *this << " (" << text << ")";
        }
    }
    return *this;
}

void TraceStream::Submit() noexcept {
    // Dropping the record first makes later writes fail in MakeRoom and turns a second Submit into
    // a no-op.
    TraceRecord* record = std::exchange(m_record, nullptr);
    const uint64_t length = std::exchange(m_length, 0);
    m_buffer = nullptr;
    m_capacity = 0;
    // The buffer is null here when a refused growth withdrew it and nothing after that obtained a
    // new one; such a line is not submitted.
    if (record == nullptr || record->buffer == nullptr || record->tracer == nullptr) {
        return;
    }
    // The record gives up its pointer as the tracer takes the buffer over, so it cannot be
    // submitted twice. The tracer's result is ignored because tracing must not affect the
    // statement's caller.
    record->tracer->SubmitRecord(std::exchange(record->buffer, nullptr), length);
}

// The result is the same with or without a stream, so a caller can use it even when the line was
// not granted.
result_t WriteExceptionText(TraceStream* stream, const std::exception& exception) noexcept {
    if (stream != nullptr) {
        *stream << exception.what();
    }
    return eExceptionWithoutResult;
}

}  // namespace detail
}  // namespace ozu
