#pragma once
// The tracer interface and the front end of every trace statement: a statement asks the tracer for a
// line buffer at a level, formats into it only when one is granted, and submits the finished line.
//
//   OZU_TRACE(m_tracer, ozu::eTraceInfo, "Started " << name << ", pid " << pid);
//
// Records and streams live on the stack of the tracing thread; any thread may trace through the same
// ITracer at any time, so a tracer must accept its calls from many threads at once.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "ozu/containers/range.h"
#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/text/format.h"

namespace ozu {

// Trace levels; a lower number is more important. Trace files tag them "NON" to "ANY".
enum TraceLevel : int32_t {
    eTraceNone = 0,
    eTraceAlways = 100,
    eTraceCritical = 200,
    eTraceError = 300,
    eTraceDanger = 400,
    eTraceWarning = 500,
    eTraceImportant = 600,
    eTraceInfo = 700,
    eTraceDebug = 800,
    eTracePrint = 900,
    // Only as the growth request of GetRecordBuffer.
    eTraceAny = 1000,
};

// The three-letter tag of a level ("NON", "ALW", "CRT", "ERR", "DNG", "WRN", "IMP", "INF", "DBG", "PRN",
// "ANY"); a level between two steps takes the tag of the step below, levels outside 0 to 1000 the
// nearest end.
std::string_view TraceLevelTag(int32_t level) noexcept;

// A result and the text of the expression it came from (OZU_CHECKED_RESULT).
struct CheckedResult {
    result_t code;
    const char* expression;
};

namespace detail {
struct TraceRecord;
}

// The trace sink. Implementations must accept both calls from any thread at once.
class ITracer : public IObject {
public:
    OZU_DECLARE_IID(0x6EF3329B);

    // When the level is traced, stores a buffer of at least size bytes in record->buffer and returns
    // sOk; any other result, or a null buffer, means "not traced" or "no memory". Level eTraceAny with a
    // buffer already set asks to enlarge it to size bytes, keeping the bytes it holds.
    virtual result_t GetRecordBuffer(int32_t level, detail::TraceRecord* record, uint64_t size) = 0;
    // Takes over a buffer granted by GetRecordBuffer holding a finished line of length bytes (no
    // terminating zero).
    virtual result_t SubmitRecord(char* buffer, uint64_t length) = 0;

protected:
    ~ITracer() = default;
};

namespace detail {

// One line being built; lives on the caller's stack.
struct TraceRecord {
    char* buffer = nullptr;     // granted by the tracer; null when none
    ITracer* tracer = nullptr;  // the tracer that granted it (borrowed, not add-referenced)
};

// The tracer that traces nothing, for components that have no real one. A static object: its reference
// counting does nothing.
class NullTracer final : public ITracer {
public:
    // The one instance.
    static NullTracer* Instance() noexcept;

    uint32_t AddRef() override { return 10; }
    uint32_t Release() override { return 10; }
    result_t QueryInterface(iid_t iid, void** out) override;
    result_t GetRecordBuffer(int32_t, TraceRecord*, uint64_t) override { return eNotSupported; }
    result_t SubmitRecord(char*, uint64_t) override { return eNotSupported; }

private:
    NullTracer() = default;
};

// Head of a failed-check line: "file:line(expression),(check) failed: ".
struct CheckLocation {
    const char* file;
    int32_t line;
    const char* expression;
    const char* check;  // "OZU_SUCCEEDED(_result)" for result checks, "bool" for boolean checks
};

inline constexpr const char kResultCheck[] = "OZU_SUCCEEDED(_result)";
inline constexpr const char kBoolCheck[] = "bool";

// A result code written as "0x" and eight hex digits, then " (text)" when textOf gives a text.
struct ResultFormatter {
    result_t code;
    std::string_view (*textOf)(result_t) noexcept = &ResultCodeToText;
};

// Starts a statement: returns the record when the tracer granted a first buffer, else null (also for
// a null tracer).
TraceRecord* BeginTrace(TraceRecord& record, ITracer* tracer, int32_t level) noexcept;

// Formats one line into the buffer of a granted record, with standard stream flags, width, fill and
// precision, growing the buffer through the tracer. A refused growth empties the line and formatting
// goes on. Never throws; lives on the stack of the statement and is used by that thread only.
class TraceStream {
public:
    // Flag values as standard streams have them.
    enum : int32_t {
        Dec = 0x2,
        Fixed = 0x4,
        Hex = 0x8,
        Internal = 0x10,
        Left = 0x20,
        Oct = 0x40,
        Right = 0x80,
        Scientific = 0x100,
        ShowBase = 0x200,
        SkipWs = 0x1000,
        BaseField = Dec | Hex | Oct,
        AdjustField = Internal | Left | Right,
        FloatField = Fixed | Scientific,
    };
    static constexpr uint64_t kFirstCapacity = 512;

    explicit TraceStream(TraceRecord* record) noexcept;
    TraceStream(const TraceStream&) = delete;
    TraceStream& operator=(const TraceStream&) = delete;

    int32_t Flags() const noexcept { return m_flags; }
    void SetFlags(int32_t flags) noexcept { m_flags = flags; }
    // Clears mask, then sets flags & mask, as a standard stream's setf does.
    void SetFlags(int32_t flags, int32_t mask) noexcept { m_flags = (m_flags & ~mask) | (flags & mask); }
    int64_t Width() const noexcept { return m_width; }
    void SetWidth(int64_t width) noexcept { m_width = width; }
    char Fill() const noexcept { return m_fill; }
    void SetFill(char fill) noexcept { m_fill = fill; }
    void SetPrecision(int64_t precision) noexcept { m_precision = precision; }
    // The line written so far.
    std::string_view Text() const noexcept { return std::string_view(m_buffer, m_buffer ? m_length : 0); }

    // Prefix and text with width, adjustment and fill; resets the width.
    TraceStream& Write(const char* prefix, size_t prefixLength, const char* text, size_t textLength) noexcept;
    // Prefix, then UTF-16 text as UTF-8 (a lone surrogate as its 3-byte sequence); the width counts
    // UTF-16 units.
    TraceStream& WriteUtf16(const char* prefix, size_t prefixLength, const char16_t* text,
                            size_t length) noexcept;
    // Digits in base (above 16 taken as 16); showbase adds "0x" or "0" when no prefix is given.
    TraceStream& WriteUnsignedBase(uint64_t value, uint32_t base, const char* prefix,
                                   size_t prefixLength) noexcept;
    // Digits in base (2 to 36) laid out by spec; the stream's width is left alone.
    TraceStream& WriteIntBase(const FormatSpec& spec, uint64_t value, uint32_t base, const char* prefix,
                              size_t prefixLength) noexcept;
    // The FormatSpec's base: "-" and the magnitude in base 10, the 32-bit unsigned form in other bases.
    TraceStream& WriteSigned(const FormatSpec& spec, int32_t value) noexcept;
    // Prefix and body laid out by spec.
    TraceStream& WritePadded(const FormatSpec& spec, const char* body, size_t bodyLength, const char* prefix,
                             size_t prefixLength) noexcept;
    // Two lower-case hex digits a byte, separated by separator ("(null)" when null), the separator also
    // first when separatorFirst; emptyText for an empty range.
    TraceStream& WriteHexBytes(types::const_blob_range_t bytes, const char* separator, bool separatorFirst,
                               const char* emptyText) noexcept;
    // count copies of the fill character.
    TraceStream& AppendFill(uint64_t count) noexcept;
    // count copies of a character narrowed to one byte.
    TraceStream& Repeat(uint64_t count, wchar_t character) noexcept;
    // Room for count bytes at the end, already counted in the length; null when it cannot be had.
    char* Reserve(uint64_t count) noexcept;

    TraceStream& operator<<(const char* text) noexcept;
    TraceStream& operator<<(std::string_view text) noexcept {
        return Write(nullptr, 0, text.data(), text.size());
    }
    TraceStream& operator<<(const std::string& text) noexcept { return *this << std::string_view(text); }
    TraceStream& operator<<(const types::string8_t& text) noexcept {
        return Write(nullptr, 0, text.data(), text.size());
    }
    TraceStream& operator<<(const types::string16_t& text) noexcept {
        return WriteUtf16(nullptr, 0, text.data(), text.size());
    }
    // One character, as a standard stream writes it.
    TraceStream& operator<<(char character) noexcept { return Write(nullptr, 0, &character, 1); }
    TraceStream& operator<<(signed char value) noexcept;
    TraceStream& operator<<(short value) noexcept;
    TraceStream& operator<<(int value) noexcept;
    TraceStream& operator<<(long value) noexcept;
    TraceStream& operator<<(long long value) noexcept { return *this << static_cast<long>(value); }
    TraceStream& operator<<(unsigned long value) noexcept;
    TraceStream& operator<<(unsigned char value) noexcept {
        return *this << static_cast<unsigned long>(value);
    }
    TraceStream& operator<<(unsigned short value) noexcept {
        return *this << static_cast<unsigned long>(value);
    }
    TraceStream& operator<<(unsigned int value) noexcept {
        return *this << static_cast<unsigned long>(value);
    }
    TraceStream& operator<<(unsigned long long value) noexcept {
        return *this << static_cast<unsigned long>(value);
    }
    TraceStream& operator<<(double value) noexcept;
    // "0x" and lower-case hex digits.
    TraceStream& operator<<(const void* pointer) noexcept {
        return WriteUnsignedBase(reinterpret_cast<uintptr_t>(pointer), 16, "0x", 2);
    }
    TraceStream& operator<<(const CheckLocation& location) noexcept;
    TraceStream& operator<<(const ResultFormatter& result) noexcept;
    // Manipulators such as ozu::detail::Hex.
    TraceStream& operator<<(TraceStream& (*manipulator)(TraceStream&)) noexcept { return manipulator(*this); }

    // Hands the line to the tracer; the stream writes nothing afterwards, and a second call does nothing.
    void Submit() noexcept;

private:
    bool MakeRoom(uint64_t count) noexcept;
    void Append(const char* bytes, uint64_t count) noexcept;
    void AppendRepeated(char byte, uint64_t count) noexcept;
    // Prefix and the body that writeBody appends, around the layout's pad of a narrowed fill (no pad
    // when hasFill is false).
    template <typename BodyWriter>
    void WriteLaidOut(const Layout& layout, bool hasFill, char fill, std::string_view prefix,
                      BodyWriter&& writeBody) noexcept;
    TraceStream& WriteIntegerByFlags(uint64_t magnitude, bool negative) noexcept;
    TraceStream& WriteIntBaseNarrowed(const FormatSpec& spec, bool hasFill, char fill, uint64_t value,
                                      uint32_t base, const char* prefix, size_t prefixLength) noexcept;

    TraceRecord* m_record;
    char* m_buffer;
    uint64_t m_capacity;
    uint64_t m_length = 0;
    int32_t m_flags = Dec | SkipWs;
    int64_t m_precision = 6;
    int64_t m_width = 0;
    char m_fill = ' ';
};

template <int32_t Flags, int32_t Mask>
TraceStream& SetFlagsManipulator(TraceStream& s) noexcept {
    s.SetFlags(Flags, Mask);
    return s;
}

// Manipulators that set the base or the adjustment as their standard namesakes do.
inline constexpr auto Hex = &SetFlagsManipulator<TraceStream::Hex, TraceStream::BaseField>;
inline constexpr auto Dec = &SetFlagsManipulator<TraceStream::Dec, TraceStream::BaseField>;
inline constexpr auto Oct = &SetFlagsManipulator<TraceStream::Oct, TraceStream::BaseField>;
inline constexpr auto ShowBase = &SetFlagsManipulator<TraceStream::ShowBase, TraceStream::ShowBase>;
inline constexpr auto Left = &SetFlagsManipulator<TraceStream::Left, TraceStream::AdjustField>;
inline constexpr auto Right = &SetFlagsManipulator<TraceStream::Right, TraceStream::AdjustField>;
inline constexpr auto Internal = &SetFlagsManipulator<TraceStream::Internal, TraceStream::AdjustField>;

// The signature in a compiler's function text, without the template arguments it may end with
// (" [with T = int]", " [T = int]").
constexpr std::string_view SignatureOf(std::string_view function) noexcept {
    return function.substr(0, function.find(" ["));
}

// Reads a signature's text one significant character at a time: white space and the qualifiers of names
// ("ozu::", "::") are skipped, so "const ozu::any_struct_t &" reads as "constany_struct_t&".
class SignatureReader {
public:
    constexpr explicit SignatureReader(std::string_view text) noexcept : m_text(text) {}

    // The next significant character; '\0' at the end.
    constexpr char Next() noexcept {
        while (m_position < m_text.size()) {
            const char c = m_text[m_position];
            if (m_position < m_nameEnd) {
                ++m_position;
                return c;
            }
            if (c == ' ') {
                ++m_position;
            } else if (m_text.substr(m_position, 2) == "::") {
                m_position += 2;
            } else if (IsNameCharacter(c)) {
                size_t end = m_position;
                while (end < m_text.size() && IsNameCharacter(m_text[end])) {
                    ++end;
                }
                if (m_text.substr(end, 2) == "::") {
                    m_position = end + 2;
                } else {
                    m_nameEnd = end;
                }
            } else {
                ++m_position;
                return c;
            }
        }
        return '\0';
    }

private:
    static constexpr bool IsNameCharacter(char c) noexcept {
        return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    std::string_view m_text;
    size_t m_position = 0;
    size_t m_nameEnd = 0;
};

constexpr bool SameUnqualified(std::string_view left, std::string_view right) noexcept {
    SignatureReader a(left);
    SignatureReader b(right);
    for (;;) {
        const char c = a.Next();
        char d = b.Next();
        if (c == '>' && d == ',') {
            // The compiler leaves template arguments that have their default values out.
            for (int depth = 0; d != '\0' && (d != '>' || depth > 0); d = b.Next()) {
                depth += d == '<' ? 1 : (d == '>' ? -1 : 0);
            }
        }
        if (c != d) {
            return false;
        }
        if (c == '\0') {
            return true;
        }
    }
}

// Whether spelling is the signature in the compiler's function text: the function's name as the compiler
// qualifies it, or its last components ("AppInfo::Exec" for "qel::control::AppInfo::Exec"), and the same
// return type, parameters and qualifiers read without white space and without the qualifiers of type names
// (a header may spell "cstr8_t" where the compiler writes "ozu::cstr8_t"), template arguments that the
// compiler leaves to their defaults included.
// GCC names the types of a signature so that a spelling can be held to them; clang keeps the type names
// the declaration wrote (a typedef where GCC writes what it stands for), so there only the name is held.
#if defined(__clang__)
inline constexpr bool kSignatureTypesComparable = false;
#else
inline constexpr bool kSignatureTypesComparable = true;
#endif

constexpr bool SpellsSignature(std::string_view function, std::string_view spelling,
                               bool compareTypes = true) noexcept {
    struct Parts {
        std::string_view head;  // "virtual result_t "
        std::string_view name;  // "qel::SynchronizedStorage::Flush"
        std::string_view tail;  // "() const"
    };
    constexpr auto split = [](std::string_view text) noexcept -> Parts {
        const size_t open = text.find('(');
        if (open == std::string_view::npos) {
            return {{}, text, {}};
        }
        const size_t space = text.rfind(' ', open);
        const size_t nameStart = space == std::string_view::npos ? 0 : space + 1;
        return {text.substr(0, nameStart), text.substr(nameStart, open - nameStart), text.substr(open)};
    };
    const Parts compiler = split(SignatureOf(function));
    const Parts written = split(spelling);
    const bool sameName =
        compiler.name == written.name ||
        (compiler.name.size() > written.name.size() + 2 && compiler.name.ends_with(written.name) &&
         compiler.name.substr(compiler.name.size() - written.name.size() - 2, 2) == "::");
    return !written.name.empty() && sameName &&
           (!compareTypes ||
            (SameUnqualified(compiler.head, written.head) && SameUnqualified(compiler.tail, written.tail)));
}

// The text OZU_TRACE_FUNCTION writes: the compiler's, or the spelling checked against it.
constexpr bool SpellsSignature(std::string_view) noexcept {
    return true;
}
constexpr const char* FunctionText(const char* function) noexcept {
    return function;
}
constexpr const char* FunctionText(const char*, const char* spelling) noexcept {
    return spelling;
}

// Writes a standard exception's what() when stream is not null; returns eExceptionWithoutResult, the
// result of a standard exception that carries no code.
result_t WriteExceptionText(TraceStream* stream, const std::exception& exception) noexcept;

}  // namespace detail
}  // namespace ozu

// One trace statement: the values after the level are formatted only when the level is traced.
//   OZU_TRACE(tracer, ozu::eTraceDebug, "Interface requested: 0x" << ozu::detail::Hex << iid);
#define OZU_TRACE(tracer, level, ...)                                                                 \
    do {                                                                                              \
        ::ozu::detail::TraceRecord ozuTraceRecord_;                                                   \
        if (auto* ozuTraceGranted_ = ::ozu::detail::BeginTrace(ozuTraceRecord_, (tracer), (level))) { \
            ::ozu::detail::TraceStream ozuTraceStream_(ozuTraceGranted_);                             \
            ozuTraceStream_ << __VA_ARGS__;                                                           \
            ozuTraceStream_.Submit();                                                                 \
        }                                                                                             \
    } while (false)

// Traces the signature of the function it stands in (not of a lambda inside it), as the compiler writes
// it:
//   OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);   // "virtual result_t
//   qel::SynchronizedStorage::Flush()"
// or as a given text spells it, which the build holds to the same function, return type and parameters
// (type names may be written without their namespaces), so a renamed function or a changed parameter
// list cannot leave a stale line:
//   OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug, "result_t
//   qel::SynchronizedStorage::RemoveAllNodes(cstr8_t)");
#define OZU_TRACE_FUNCTION(tracer, level, ...)                                                 \
    do {                                                                                       \
        static_assert(::ozu::detail::SpellsSignature(__PRETTY_FUNCTION__ __VA_OPT__(           \
                          , __VA_ARGS__, ::ozu::detail::kSignatureTypesComparable)),           \
                      "the traced text is not the signature of the function it stands in");    \
        OZU_TRACE((tracer), (level),                                                           \
                  ::ozu::detail::FunctionText(__PRETTY_FUNCTION__ __VA_OPT__(, __VA_ARGS__))); \
    } while (false)

// The failed-check line of a failed result at eTraceError: "file:line(expression),(OZU_SUCCEEDED(_result))
// failed: result = 0x8000004b (Unspecified error)" directly followed by the message.
#define OZU_TRACE_FAILED_RESULT(tracer, expressionText, result, ...) \
    OZU_TRACE_FAILED_RESULT_AT(tracer, __FILE__, __LINE__, expressionText, result __VA_OPT__(, __VA_ARGS__))

// The same line for a check whose location is part of what the component reports (file and line given).
#define OZU_TRACE_FAILED_RESULT_AT(tracer, file, line, expressionText, result, ...)                         \
    OZU_TRACE((tracer), ::ozu::eTraceError,                                                                 \
              (::ozu::detail::CheckLocation{(file), (line), (expressionText), ::ozu::detail::kResultCheck}) \
                  << "result = " << ::ozu::detail::ResultFormatter{(result)} __VA_OPT__(<< __VA_ARGS__))

// The failed-check line of a false condition at eTraceError: "file:line(expression),(bool) failed: result
// = false" directly followed by the message.
#define OZU_TRACE_FAILED_BOOL(tracer, expressionText, ...)                                              \
    OZU_TRACE(                                                                                          \
        (tracer), ::ozu::eTraceError,                                                                   \
        (::ozu::detail::CheckLocation{__FILE__, __LINE__, (expressionText), ::ozu::detail::kBoolCheck}) \
            << "result = false" __VA_OPT__(<< __VA_ARGS__))

// A result together with the expression that gave it, for a failure traced after another step or only
// later, so that the traced expression is the one that failed:
//   ozu::CheckedResult result = OZU_CHECKED_RESULT(ozu::GetInterface(m_locator, engine.Ref()));
//   if (OZU_SUCCEEDED(result.code)) {
//       result = OZU_CHECKED_RESULT(engine->UpdateBases());
//   }
//   if (OZU_FAILED(result.code)) {
//       OZU_TRACE_FAILED_RESULT(m_tracer.get(), result.expression, result.code, "Cannot update the bases");
//   }
#define OZU_CHECKED_RESULT(expression) (::ozu::CheckedResult{(expression), #expression})

// Evaluates a result expression once, traces the failed-check line when it fails, and yields the result:
//   if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(m_tracer, ValidateChangeList(changes, messages),
//                                          "Cannot validate change list"))) ...
#define OZU_TRACE_CHECK_RESULT(tracer, expression, ...)                           \
    ([&]() -> ::result_t {                                                        \
        const ::result_t _result = (expression);                                  \
        if (OZU_FAILED(_result)) {                                                \
            OZU_TRACE_FAILED_RESULT((tracer), #expression, _result, __VA_ARGS__); \
        }                                                                         \
        return _result;                                                           \
    }())

// Evaluates a condition once, traces the failed-check line when it is false, and yields it.
#define OZU_TRACE_CHECK(tracer, condition, ...)                       \
    ([&]() -> bool {                                                  \
        const bool ozuCheckPassed_ = static_cast<bool>(condition);    \
        if (!ozuCheckPassed_) {                                       \
            OZU_TRACE_FAILED_BOOL((tracer), #condition, __VA_ARGS__); \
        }                                                             \
        return ozuCheckPassed_;                                       \
    }())

// The same checks for a component whose failed-check lines name a source and line of their own (file and
// line given, as in OZU_TRACE_FAILED_RESULT_AT):
//   const result_t result = OZU_TRACE_CHECK_RESULT_AT(GetTracer(), kSource, __LINE__,
//                                                     m_storage->GetNode(idx, node.Ref()), "Cannot get
//                                                     node");
#define OZU_TRACE_CHECK_RESULT_AT(tracer, file, line, expression, ...)        \
    ([&]() -> ::result_t {                                                    \
        const ::result_t _result = (expression);                              \
        if (OZU_FAILED(_result)) {                                            \
            OZU_TRACE_FAILED_RESULT_AT((tracer), (file), (line), #expression, \
                                       _result __VA_OPT__(, __VA_ARGS__));    \
        }                                                                     \
        return _result;                                                       \
    }())

#define OZU_TRACE_CHECK_AT(tracer, file, line, condition, ...)                                              \
    ([&]() -> bool {                                                                                        \
        const bool ozuCheckPassed_ = static_cast<bool>(condition);                                          \
        if (!ozuCheckPassed_) {                                                                             \
            OZU_TRACE((tracer), ::ozu::eTraceError,                                                         \
                      (::ozu::detail::CheckLocation{(file), (line), #condition, ::ozu::detail::kBoolCheck}) \
                          << "result = false" __VA_OPT__(<< __VA_ARGS__));                                  \
        }                                                                                                   \
        return ozuCheckPassed_;                                                                             \
    }())
