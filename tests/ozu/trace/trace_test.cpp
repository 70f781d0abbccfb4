/*
 * Drives trace statements against a RecordingTracer and compares the lines it receives, byte for
 * byte. BeginTrace asks the tracer for a buffer and fills a TraceRecord, TraceStream writes into
 * that buffer and asks for a larger one when a piece does not fit, and Submit hands the line to
 * the tracer. The macros do these steps in one statement and evaluate their message operands only
 * when a line is to be written. A refused growth drops text but leaves the stream usable.
 */
#include "ozu/trace/trace.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ozu/trace/recording_tracer.h"

namespace {

using ozu::RecordingTracer;
using ozu::detail::FormatSpec;
using ozu::detail::TraceRecord;
using ozu::detail::TraceStream;

// The one line that a statement formatting with `write` submits.
std::string Line(const std::function<void(TraceStream&)>& write) {
    RecordingTracer tracer;
    TraceRecord record;
    // Null means that no line is to be written. The check is an EXPECT with its own return,
    // because ASSERT macros work only in functions that return void.
    TraceRecord* granted = ozu::detail::BeginTrace(record, &tracer, ozu::eTraceError);
    EXPECT_NE(granted, nullptr);
    if (granted == nullptr) {
        return {};
    }
    TraceStream stream(granted);
    write(stream);
    stream.Submit();
    const auto lines = tracer.Lines();
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(tracer.OutstandingBuffers(), 0u);
    return lines.empty() ? std::string() : lines.front().text;
}

int g_evaluations = 0;
int Evaluated() {
    return ++g_evaluations;
}

TEST(FailedCheckLine, ResultCheckReadsAsTheFrameworkWritesIt) {
    RecordingTracer tracer;
    // The macro call has to start on the very next line, or the expected number no longer matches.
    const int line = __LINE__ + 1;
    OZU_TRACE_FAILED_RESULT(&tracer, "ValidateChangeList(changes, messages)", ozu::eFail,
                            "Cannot validate change list");
    const auto lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ozu::eTraceError);
    EXPECT_EQ(lines[0].text, std::string(__FILE__) + ":" + std::to_string(line) +
                                 "(ValidateChangeList(changes, messages)),(OZU_SUCCEEDED(_result)) failed: "
                                 "result = 0x8000004b (Unspecified error)Cannot validate change list");
}

// The pieces follow each other without a separator, so a message that needs a space or colon must
// bring it. A null file, expression or check name is written as "(null)" and does not end the
// line.
TEST(FailedCheckLine, BoolCheckAndMissingTexts) {
    EXPECT_EQ(
        Line([](TraceStream& s) {
            s << ozu::detail::CheckLocation{"settings_tools.cpp", 91, "settings", ozu::detail::kBoolCheck}
              << "result = false"
              << "NULL settings in "
              << "SetNetSettingsUnsafe";
        }),
        "settings_tools.cpp:91(settings),(bool) failed: result = falseNULL settings in SetNetSettingsUnsafe");
    EXPECT_EQ(Line([](TraceStream& s) {
                  s << ozu::detail::CheckLocation{nullptr, 7, nullptr, nullptr};
              }),
              "(null):7((null)),((null)) failed: ");
}

// Each macro yields what it checked, so it can stand in a condition. failing() is called once
// although both its text and its value appear in the line. sFalse counts as success, so four
// checks give two lines.
TEST(FailedCheckLine, CheckMacrosEvaluateOnceAndTraceOnlyFailures) {
    RecordingTracer tracer;
    int calls = 0;
    auto failing = [&] {
        ++calls;
        return ozu::eInvalidArgument;
    };
    EXPECT_EQ(OZU_TRACE_CHECK_RESULT(&tracer, failing(),
                                     "Cannot "
                                         << "run"),
              ozu::eInvalidArgument);
    EXPECT_EQ(OZU_TRACE_CHECK_RESULT(&tracer, ozu::sFalse, "never traced"), ozu::sFalse);
    EXPECT_FALSE(OZU_TRACE_CHECK(&tracer, calls == 2, "calls=" << calls));
    EXPECT_TRUE(OZU_TRACE_CHECK(&tracer, calls == 1, "never traced"));
    EXPECT_EQ(calls, 1);

    const auto lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("(failing()),(OZU_SUCCEEDED(_result)) failed: result = 0x80000046 (Invalid "
                                 "argument)Cannot run"),
              std::string::npos)
        << lines[0].text;
    EXPECT_NE(lines[1].text.find("(calls == 2),(bool) failed: result = falsecalls=1"), std::string::npos)
        << lines[1].text;
}

}  // namespace

namespace probe {
// Declared outside the unnamed namespace, whose mark the compiler would otherwise put into the
// signature text that the test compares.
struct Storage {
    virtual ~Storage() = default;
    virtual int Flush(const char* name, ozu::ITracer* tracer) const;
};

int Storage::Flush(const char*, ozu::ITracer* tracer) const {
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // The given spelling may shorten ozu::ITracer to ITracer and still names this function; it is
    // written as given, in place of the compiler's text.
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug,
                       "virtual int probe::Storage::Flush(const char*, ITracer*) const");
    return 0;
}
}  // namespace probe

namespace {

TEST(FunctionLine, WritesTheCompilersSignatureOrTheCheckedSpelling) {
    RecordingTracer tracer;
    probe::Storage().Flush("n", &tracer);
    const auto lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, ozu::eTraceDebug);
    EXPECT_EQ(lines[0].text, "virtual int probe::Storage::Flush(const char*, ozu::ITracer*) const");
    EXPECT_EQ(lines[1].text, "virtual int probe::Storage::Flush(const char*, ITracer*) const");
}

// A spelling may leave out namespaces, differ in spaces, write out default template arguments and
// omit the bracketed list of template bindings. It must agree in virtual and const, in the whole
// class and function name, and in number and type of the parameters. "Storage" is thus no short
// form of "SynchronizedStorage", and IStorage* does not pass for IStorage**.
TEST(FunctionLine, SpellingMustNameTheSameFunctionWithTheSameTypes) {
    const std::string_view gcc =
        "virtual result_t qel::SynchronizedStorage::AppendNode(ozu::cstr8_t, ozu::IStorage**)";
    const std::string_view clang =
        "virtual result_t qel::SynchronizedStorage::AppendNode(ozu::cstr8_t, ozu::IStorage **)";
    struct Case {
        std::string_view function;
        std::string_view spelling;
        bool spells;
    };
    const Case cases[] = {
        {gcc, "virtual result_t qel::SynchronizedStorage::AppendNode(cstr8_t, ozu::IStorage**)", true},
        {clang, "virtual result_t qel::SynchronizedStorage::AppendNode(cstr8_t, ozu::IStorage**)", true},
        {gcc, "virtual result_t SynchronizedStorage::AppendNode(cstr8_t, IStorage**)", true},
        {gcc, "virtual result_t qel::SynchronizedStorage::GetNode(cstr8_t, ozu::IStorage**)", false},
        {gcc, "virtual result_t qel::Storage::AppendNode(cstr8_t, ozu::IStorage**)", false},
        {gcc, "virtual result_t Storage::AppendNode(cstr8_t, ozu::IStorage**)", false},
        {gcc, "virtual result_t qel::SynchronizedStorage::AppendNode(cstr8_t)", false},
        {gcc, "virtual result_t qel::SynchronizedStorage::AppendNode(cstr8_t, ozu::IStorage*)", false},
        {gcc, "result_t qel::SynchronizedStorage::AppendNode(cstr8_t, ozu::IStorage**)", false},
        {gcc, "virtual result_t qel::SynchronizedStorage::AppendNode(cstr8_t, ozu::IStorage**) const", false},
        {"qel::S::S(ozu::IServiceLocator*)", "qel::S::S(ozu::IServiceLocator*)", true},
        {"qel::S::~S()", "qel::S::S()", false},
        {"void qel::Walk(T) [with T = int]", "void qel::Walk(T)", true},
        {"void qel::Take(ozu::vector_t<ozu::string_t<char> >&)",
         "void qel::Take(vector_t<string_t<char, char_traits<char>, abi_allocator> >&)", true},
        {"void qel::Take(ozu::vector_t<ozu::string_t<char> >&)",
         "void qel::Take(vector_t<string_t<wchar_t> >&)", false},
        {"void qel::Take(ozu::map_t<int, int>&)", "void qel::Take(map_t<int, long>&)", false},
        {"void qel::Walk(T) [T = int]", "void qel::Walk(U)", false},
        {gcc, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ozu::detail::SpellsSignature(c.function, c.spelling), c.spells)
            << c.function << " spelled " << c.spelling;
    }
    // Where the compiler keeps typedef names, only the function's name is held.
    const std::string_view sugared = "void qel::Take(ozu::vector_t<ozu::string8_t> &)";
    EXPECT_TRUE(ozu::detail::SpellsSignature(sugared, "void qel::Take(vector_t<string_t<char> >&)", false));
    EXPECT_FALSE(ozu::detail::SpellsSignature(sugared, "void qel::Give(vector_t<string_t<char> >&)", false));
}

// The source name and line come from the caller, so the expected text stays the same when code
// moves in this file. The message may be left out, as the last check shows.
TEST(FailedCheckLine, LocatedChecksNameTheGivenSourceAndLine) {
    RecordingTracer tracer;
    int calls = 0;
    auto failing = [&] {
        ++calls;
        return ozu::eFail;
    };
    EXPECT_EQ(OZU_TRACE_CHECK_RESULT_AT(&tracer, "qel_common/probe", 27, failing(),
                                        "Cannot "
                                            << "probe"),
              ozu::eFail);
    EXPECT_EQ(OZU_TRACE_CHECK_RESULT_AT(&tracer, "qel_common/probe", 28, ozu::sOk, "never traced"), ozu::sOk);
    EXPECT_FALSE(OZU_TRACE_CHECK_AT(&tracer, "qel_common/probe", 29, calls == 2, "calls=" << calls));
    EXPECT_TRUE(OZU_TRACE_CHECK_AT(&tracer, "qel_common/probe", 30, calls == 1));
    EXPECT_EQ(calls, 1);

    const auto lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[0].text,
        "qel_common/probe:27(failing()),(OZU_SUCCEEDED(_result)) failed: result = 0x8000004b (Unspecified "
        "error)Cannot probe");
    EXPECT_EQ(lines[1].text, "qel_common/probe:29(calls == 2),(bool) failed: result = falsecalls=1");
}

// The macro stores the expression text beside the code, so a later trace can name the step that
// failed. first() succeeds, second() replaces both members, and the line then says "second()"
// although the trace statement does not contain that call.
TEST(FailedCheckLine, CheckedResultKeepsTheExpressionThatFailed) {
    RecordingTracer tracer;
    auto first = [] { return ozu::sOk; };
    auto second = [] { return ozu::eNotFound; };
    ozu::CheckedResult result = OZU_CHECKED_RESULT(first());
    EXPECT_STREQ(result.expression, "first()");
    if (OZU_SUCCEEDED(result.code)) {
        result = OZU_CHECKED_RESULT(second());
    }
    OZU_TRACE_FAILED_RESULT(&tracer, result.expression, result.code, "Cannot go on");
    const auto lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("(second()),(OZU_SUCCEEDED(_result)) failed: result = 0x"),
              std::string::npos)
        << lines[0].text;
    EXPECT_EQ(result.code, ozu::eNotFound);
}

// The code is written as eight hex digits, then its text in parentheses. With a null text
// function, or one that returns an empty view, the parentheses are left out as well. 0x80060003
// has no text of its own and reads "Unknown result code".
TEST(ResultCode, EightHexDigitsAndTheText) {
    struct Case {
        ozu::detail::ResultFormatter result;
        std::string expected;
    } const cases[] = {
        {{ozu::eInvalidArgument}, "0x80000046 (Invalid argument)"},
        {{ozu::sOk}, "0x00000000 (No error)"},
        {{ozu::sFalse}, "0x00000001 (False)"},
        {{static_cast<result_t>(0x80060003)}, "0x80060003 (Unknown result code)"},
        {{ozu::eInvalidArgument, nullptr}, "0x80000046"},
        {{0x12345678, [](result_t) noexcept { return std::string_view(); }}, "0x12345678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Line([&](TraceStream& s) { s << c.result; }), c.expected);
    }
}

// The width holds for the next item and then falls back to 0: "abc" at width 10 gets seven fill
// characters, "|" and "def" get none. A text longer than the width is written whole.
TEST(StreamLayout, WidthFillAndAdjustment) {
    EXPECT_EQ(Line([](TraceStream& s) {
                  s.SetWidth(10);
                  s.SetFill('*');
                  s << ozu::detail::Right << "abc"
                    << "|"
                    << "def";
                  EXPECT_EQ(s.Width(), 0);
              }),
              "*******abc|def");
    EXPECT_EQ(Line([](TraceStream& s) {
                  s.SetWidth(6);
                  s << ozu::detail::Left << "abc"
                    << "|";
              }),
              "abc   |");
    EXPECT_EQ(Line([](TraceStream& s) {
                  s.SetWidth(6);
                  s.SetFill('0');
                  s << ozu::detail::Internal;
                  // The first pair is the prefix and the second the body. Internal puts the fill
                  // between them: 6 - 2 - 2 leaves two zeros.
                  s.Write("0x", 2, "1f", 2);
              }),
              "0x001f");
    EXPECT_EQ(Line([](TraceStream& s) {
                  s.SetWidth(2);
                  s << "abc";
              }),
              "abc");
    EXPECT_EQ(Line([](TraceStream& s) { s << static_cast<const char*>(nullptr) << 'c'; }), "(null)c");
}

// In hex a negative value is written as the bit pattern of its own type, so int8_t -1 is "ff" and
// int16_t -1 is "ffff", while decimal writes a minus sign. 8-bit integers print as numbers, not as
// characters: uint8_t 200 reads "200".
TEST(StreamLayout, IntegersByFlags) {
    struct Case {
        std::function<void(TraceStream&)> write;
        std::string expected;
    } const cases[] = {
        {[](TraceStream& s) { s << ozu::detail::Hex << int32_t{-5}; }, "fffffffb"},
        {[](TraceStream& s) { s << int32_t{-5}; }, "-5"},
        {[](TraceStream& s) { s << ozu::detail::Hex << ozu::detail::ShowBase << 255; }, "0xff"},
        {[](TraceStream& s) { s << ozu::detail::Oct << ozu::detail::ShowBase << 8; }, "010"},
        {[](TraceStream& s) { s << 0 << ozu::detail::Hex << 0u << ozu::detail::Oct << int64_t{0}; }, "000"},
        {[](TraceStream& s) { s << ozu::detail::Hex << int8_t{-1} << " " << int16_t{-1}; }, "ff ffff"},
        {[](TraceStream& s) { s << std::numeric_limits<int64_t>::min(); }, "-9223372036854775808"},
        {[](TraceStream& s) { s << ozu::detail::Hex << std::numeric_limits<uint64_t>::max(); },
         "ffffffffffffffff"},
        {[](TraceStream& s) { s << uint8_t{200} << ozu::detail::Hex << " " << uint16_t{0xBEEF}; },
         "200 beef"},
        {[](TraceStream& s) {
             s.SetWidth(5);
             s.SetFill('0');
             s << ozu::detail::Internal << -42;
         },
         "-0042"},
        {[](TraceStream& s) { s << static_cast<const void*>(reinterpret_cast<void*>(0x7f00ab)); },
         "0x7f00ab"},
        {[](TraceStream& s) { s.WriteUnsignedBase(255, 20, nullptr, 0); }, "ff"},
        {[](TraceStream& s) {
             // A base of 20 gets hex digits and, with ShowBase, the hex prefix; real base-20
             // digits of 255 would be "cf".
             s << ozu::detail::ShowBase;
             s.WriteUnsignedBase(255, 20, nullptr, 0);
         },
         "0xff"},
        {[](TraceStream& s) {
             s << ozu::detail::ShowBase;
             s.WriteUnsignedBase(10, 10, nullptr, 0);
         },
         "10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Line(c.write), c.expected);
    }
}

// A floating-point value is limited to 127 characters with its padding. Width 130 for "1.500000"
// gives 122 spaces and the five characters that still fit; precision 5000 gives "0.5" and 124
// zeros.
TEST(StreamLayout, FloatingPoint) {
    struct Case {
        std::function<void(TraceStream&)> write;
        std::string expected;
    } const cases[] = {
        {[](TraceStream& s) { s << 1.5; }, "1.500000"},
        {[](TraceStream& s) {
             s.SetFlags(TraceStream::Scientific, TraceStream::FloatField);
             s.SetPrecision(2);
             s << 1.5;
         },
         "1.50e+00"},
        {[](TraceStream& s) {
             // With both bits of the field set the form is fixed, so 2.25 with one decimal is a
             // tie and rounds to the even digit, 2.2.
             s.SetFlags(TraceStream::FloatField, TraceStream::FloatField);
             s.SetPrecision(1);
             s << 2.25;
         },
         "2.2"},
        {[](TraceStream& s) {
             s.SetWidth(10);
             // The fill character plays no part for floating-point values: the pad is spaces. The
             // width is used up by the first value.
             s.SetFill('*');
             s << 1.5 << "|" << 2.0;
         },
         "  1.500000|2.000000"},
        {[](TraceStream& s) {
             s.SetWidth(-10);
             s << 1.5 << "|";
         },
         "1.500000  |"},
        {[](TraceStream& s) {
             s.SetWidth(1000000);
             s << 1.5;
         },
         std::string(127, ' ')},
        {[](TraceStream& s) {
             s.SetWidth(130);
             s << 1.5;
         },
         std::string(122, ' ') + "1.500"},
        {[](TraceStream& s) {
             s.SetPrecision(5000);
             s << 0.5;
         },
         "0." + std::string("5") + std::string(124, '0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Line(c.write), c.expected);
    }
}

// These writers take width and fill from the spec and neither use nor clear the stream's own
// width. In the last case 0xA comes out as "0a" by its spec, and the "x" after it still gets the
// stream's width of 4, three spaces and the letter.
TEST(StreamLayout, SpecBasedWritersLeaveTheWidthAlone) {
    struct Case {
        std::function<void(TraceStream&)> write;
        std::string expected;
    } const cases[] = {
        {[](TraceStream& s) {
             s.WritePadded(FormatSpec{.width = 5, .alignment = 0, .fill = '0'}, "42", 2, "-", 1);
         },
         "-0042"},
        {[](TraceStream& s) {
             s.WritePadded(FormatSpec{.width = 5, .alignment = 1, .fill = '0'}, "42", 2, "-", 1);
         },
         "00-42"},
        {[](TraceStream& s) {
             s.WritePadded(FormatSpec{.width = 5, .alignment = -1, .fill = '0'}, "42", 2, "-", 1);
         },
         "-4200"},
        {[](TraceStream& s) { s.WriteSigned(ozu::detail::kResultCodeSpec, ozu::eFail); }, "8000004b"},
        {[](TraceStream& s) { s.WriteSigned(FormatSpec{.width = 6, .alignment = 0, .fill = '0'}, -42); },
         "-00042"},
        {[](TraceStream& s) {
             s.WriteIntBase(FormatSpec{.width = 0, .base = 10, .alignment = 1, .fill = ' ', .showbase = true},
                            255, 16, nullptr, 0);
         },
         "0xff"},
        {[](TraceStream& s) {
             s.WriteIntBase(FormatSpec{.width = 0, .base = 10, .alignment = 1, .fill = ' ', .showbase = true},
                            8, 8, nullptr, 0);
         },
         "010"},
        {[](TraceStream& s) {
             s.WriteIntBase(FormatSpec{.width = 0, .base = 10, .alignment = 1, .fill = ' ', .showbase = true},
                            10, 10, nullptr, 0);
         },
         "10"},
        {[](TraceStream& s) { s.WriteIntBase(ozu::detail::kPlainSpec, 71, 36, nullptr, 0); }, "1z"},
        {[](TraceStream& s) {
             s.SetWidth(4);
             s.WriteIntBase(ozu::detail::kHexByteSpec, 0xA, 16, nullptr, 0);
             s << "x";
         },
         "0a   x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Line(c.write), c.expected);
    }
}

TEST(StreamLayout, FillThatIsNotOneByteDropsThePadOnly) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    EXPECT_EQ(Line([](TraceStream& s) {
                  s.WritePadded(FormatSpec{.width = 5, .alignment = 1, .fill = 0xE9}, "42", 2, "-", 1);
              }),
              "-42");
    // The refused Repeat writes nothing and leaves the stream usable, so the two dashes follow.
    EXPECT_EQ(Line([](TraceStream& s) { s.Repeat(3, L'\u00E9').Repeat(2, L'-'); }), "--");
    std::setlocale(LC_ALL, "C");
}

// The trace writer keeps every UTF-16 unit visible: a lone surrogate, escape values included, is
// written as its 3-byte form, unlike the UTF-8 conversion that turns escape values back into bytes.
TEST(StreamUtf16, PairsJoinAndLoneSurrogatesStayVisible) {
    struct Case {
        std::u16string text;
        std::string expected;
    } const cases[] = {
        {u"a\x00E9\x20AC", "a\xC3\xA9\xE2\x82\xAC"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"\xD800", "\xED\xA0\x80"},
        {u"\xD880", "\xED\xA2\x80"},
        {u"\xDC00x", "\xED\xB0\x80x"},
    };
    // 0xD880 splits into the bits 1101, 100010 and 000000, which gives ED A2 80.
    for (const auto& c : cases) {
        EXPECT_EQ(Line([&](TraceStream& s) { s.WriteUtf16(nullptr, 0, c.text.data(), c.text.size()); }),
                  c.expected);
    }
    // The width counts UTF-16 units, not bytes.
    EXPECT_EQ(Line([](TraceStream& s) {
                  s.SetWidth(4);
                  s.SetFill('.');
                  // Prefix and pair count as three units, so one fill character is added to reach
                  // 4, although the text takes five bytes.
                  s.WriteUtf16("=", 1, u"\xD83D\xDE00", 2);
              }),
              ".=\xF0\x9F\x98\x80");
    ozu::types::string16_t text(u"caf\x00E9");
    EXPECT_EQ(Line([&](TraceStream& s) { s << text; }), "caf\xC3\xA9");
}

// The separator goes between the bytes, and before the first one too if separatorFirst is true. An
// empty range gives only the substitute text, without a separator. A null separator is written as
// "(null)", like other null text.
TEST(StreamHexBytes, TwoDigitsAByte) {
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00};
    struct Case {
        size_t count;
        const char* separator;
        bool separatorFirst;
        std::string expected;
    } const cases[] = {
        {2, "", false, "0aff"},    {3, ":", false, "0a:ff:00"},
        {2, " ", true, " 0a ff"},  {2, nullptr, false, "0a(null)ff"},
        {0, ":", true, "<empty>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Line([&](TraceStream& s) {
                      s.WriteHexBytes({bytes, bytes + c.count}, c.separator, c.separatorFirst, "<empty>");
                  }),
                  c.expected);
    }
}

TEST(StreamPieces, FillRepeatAndReserve) {
    EXPECT_EQ(Line([](TraceStream& s) {
                  s.SetFill('-');
                  s.AppendFill(3).Repeat(2, L'=');
                  // Reserve already counts the two bytes as part of the line, so the caller must
                  // fill both before the line goes out.
                  char* room = s.Reserve(2);
                  ASSERT_NE(room, nullptr);
                  std::memcpy(room, "ok", 2);
                  s << "!";
              }),
              "---==ok!");
    EXPECT_EQ(Line([](TraceStream& s) {
                  s << "kept";
                  // The size cannot be added to the four bytes in use without overflow: 4 +
                  // 18446744073709551615 wraps to 3. The call returns null, and the line keeps its
                  // text and goes on.
                  EXPECT_EQ(s.Reserve(std::numeric_limits<uint64_t>::max()), nullptr);
                  s << "+";
              }),
              "kept+");
}

TEST(StreamGrowth, LineGrowsByDoublingAndKeepsItsBytes) {
    RecordingTracer tracer;
    std::string expected;
    TraceRecord record;
    TraceStream stream(ozu::detail::BeginTrace(record, &tracer, ozu::eTraceInfo));
    for (int i = 0; i < 300; ++i) {
        const std::string piece = "piece " + std::to_string(i) + ";";
        expected += piece;
        stream << piece;
    }
    stream.Submit();
    const auto lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, expected);
    EXPECT_EQ(lines[0].level, ozu::eTraceInfo);
    std::vector<uint64_t> doublings;
    // The pieces add up to 80 + 810 + 2000 = 2890 bytes, so the requests are 1024, 2048 and 4096,
    // doubling from a first buffer of 512. The loop stops at 8192, since its half already holds
    // the line.
    for (uint64_t capacity = 1024; capacity / 2 < expected.size(); capacity *= 2) {
        doublings.push_back(capacity);
    }
    EXPECT_EQ(tracer.GrowthRequests(), doublings);
}

// Twice the first 512 bytes would be 1024, too small for 2 + 5000, so the request names the exact
// need of 5002.
TEST(StreamGrowth, OnePieceLargerThanTwiceTheCapacityGetsExactlyItsSize) {
    RecordingTracer tracer;
    const std::string big(5000, 'x');
    OZU_TRACE(&tracer, ozu::eTraceInfo, "ab" << big);
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(tracer.Lines()[0].text, "ab" + big);
    EXPECT_EQ(tracer.GrowthRequests(), std::vector<uint64_t>{5002});
}

// 500 + 20 bytes exceed the first 512, so 1024 is requested and refused. The text so far and the
// piece that did not fit are both dropped, and the line starts again empty with "tail". This holds
// whether the old buffer is kept or withdrawn.
TEST(StreamGrowth, RefusedGrowthRestartsTheLineWithWhatFollows) {
    for (const auto refusal :
         {RecordingTracer::Refusal::KeepBuffer, RecordingTracer::Refusal::WithdrawBuffer}) {
        RecordingTracer tracer;
        tracer.RefuseNextGrowth(refusal);
        OZU_TRACE(&tracer, ozu::eTraceInfo,
                  std::string(500, 'a') << "lost piece of twenty"
                                        << "tail");
        const auto lines = tracer.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "tail");
        // The second request grows from capacity 0 to what the next piece needs.
        EXPECT_EQ(tracer.GrowthRequests(), (std::vector<uint64_t>{1024, 4}));
        EXPECT_EQ(tracer.OutstandingBuffers(), 0u);
    }
}

// 605 bytes need a larger buffer, which is refused, and no later piece asks for a new one. Submit
// then has nothing to hand over, so no empty line appears.
TEST(StreamGrowth, WithdrawnBufferWithNothingAfterSubmitsNothing) {
    RecordingTracer tracer;
    tracer.RefuseNextGrowth(RecordingTracer::Refusal::WithdrawBuffer);
    OZU_TRACE(&tracer, ozu::eTraceInfo, "head " << std::string(600, 'a'));
    EXPECT_TRUE(tracer.Lines().empty());
    EXPECT_EQ(tracer.OutstandingBuffers(), 0u);
}

// The second argument lets one request through: 1024 for the first 600 bytes is granted, 2048 for
// 1200 is refused. Both long pieces are lost, and "end" asks for its three bytes.
TEST(StreamGrowth, GrowthRefusedAfterAGrantedOneKeepsLaterPieces) {
    RecordingTracer tracer;
    tracer.RefuseNextGrowth(RecordingTracer::Refusal::KeepBuffer, 1);
    OZU_TRACE(&tracer, ozu::eTraceInfo, std::string(600, 'a') << std::string(600, 'b') << "end");
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(tracer.Lines()[0].text, "end");
    EXPECT_EQ(tracer.GrowthRequests(), (std::vector<uint64_t>{1024, 2048, 3}));
}

// None of the first three statements gets a buffer, because of the tracer's level, a null tracer
// and a NullTracer, so Evaluated() is not called. The warning is traced and its text shows the
// first count, 1.
TEST(Statement, UntracedLevelsFormatNothing) {
    RecordingTracer tracer(ozu::eTraceInfo);
    g_evaluations = 0;
    OZU_TRACE(&tracer, ozu::eTraceDebug, "value " << Evaluated());
    OZU_TRACE(static_cast<ozu::ITracer*>(nullptr), ozu::eTraceAlways, "value " << Evaluated());
    OZU_TRACE(ozu::detail::NullTracer::Instance(), ozu::eTraceAlways, "value " << Evaluated());
    EXPECT_EQ(g_evaluations, 0);
    EXPECT_TRUE(tracer.Lines().empty());

    OZU_TRACE(&tracer, ozu::eTraceWarning, "Unexpected: " << Evaluated());
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(tracer.Lines()[0].text, "Unexpected: 1");
    EXPECT_EQ(tracer.Lines()[0].level, ozu::eTraceWarning);
}

TEST(Statement, GrantWithAResultOtherThanOkIsNotUsed) {
    RecordingTracer tracer;
    // sFalse passes as success in the result checks, but a grant counts only with sOk.
    tracer.SetGrantResult(ozu::sFalse);
    TraceRecord record;
    EXPECT_EQ(ozu::detail::BeginTrace(record, &tracer, ozu::eTraceError), nullptr);
}

// The granted pointer is the caller's own record, which must outlive the stream. Submit clears
// record.buffer, and from then on a write is dropped without asking for a buffer and a second
// Submit adds no line.
TEST(Statement, SubmitHandsTheBufferOverOnce) {
    RecordingTracer tracer;
    TraceRecord record;
    TraceRecord* granted = ozu::detail::BeginTrace(record, &tracer, ozu::eTraceError);
    ASSERT_EQ(granted, &record);
    EXPECT_EQ(record.tracer, &tracer);
    TraceStream stream(granted);
    stream << "once";
    stream.Submit();
    EXPECT_EQ(record.buffer, nullptr);
    stream << "after";
    stream.Submit();
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(tracer.Lines()[0].text, "once");
    EXPECT_TRUE(tracer.GrowthRequests().empty());
}

TEST(Statement, ExceptionTextAndItsResult) {
    const std::runtime_error error("disk full");
    EXPECT_EQ(Line([&](TraceStream& s) {
                  s << "Caught: ";
                  EXPECT_EQ(ozu::detail::WriteExceptionText(&s, error), ozu::eExceptionWithoutResult);
              }),
              "Caught: disk full");
    // Without a stream no text is written, but the result is still returned, so a caller can use
    // it when tracing is off.
    EXPECT_EQ(ozu::detail::WriteExceptionText(nullptr, error), ozu::eExceptionWithoutResult);
}

// AddRef and Release both answer 10, so their results say nothing about how many users there are.
// An unknown interface id gives eNoInterface and a null pointer. GetRecordBuffer refuses and
// leaves the record without a buffer, which is why statements write nothing here.
TEST(NullTracer, AnswersItsInterfacesAndTracesNothing) {
    ozu::ITracer* tracer = ozu::detail::NullTracer::Instance();
    EXPECT_EQ(tracer->AddRef(), 10u);
    EXPECT_EQ(tracer->Release(), 10u);
    struct Case {
        ozu::iid_t iid;
        result_t result;
    } const cases[] = {{0, ozu::sOk}, {0x6EF3329B, ozu::sOk}, {0x84B5BC07, ozu::eNoInterface}};
    for (const auto& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(tracer->QueryInterface(c.iid, &out), c.result);
        EXPECT_EQ(out, c.result == ozu::sOk ? static_cast<void*>(tracer) : nullptr);
    }
    TraceRecord record;
    EXPECT_EQ(tracer->GetRecordBuffer(ozu::eTraceAlways, &record, 512), ozu::eNotSupported);
    EXPECT_EQ(record.buffer, nullptr);
    EXPECT_EQ(tracer->SubmitRecord(nullptr, 0), ozu::eNotSupported);
}

// A level between two steps takes the tag of the lower one, so 750 reads "INF". Outside the steps
// the nearest end counts: -5 reads "NON" and 5000 reads "ANY".
TEST(TraceLevels, Tags) {
    struct Case {
        int32_t level;
        const char* tag;
    } const cases[] = {
        {0, "NON"},   {100, "ALW"}, {200, "CRT"}, {300, "ERR"},  {400, "DNG"}, {500, "WRN"}, {600, "IMP"},
        {700, "INF"}, {800, "DBG"}, {900, "PRN"}, {1000, "ANY"}, {750, "INF"}, {-5, "NON"},  {5000, "ANY"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ozu::TraceLevelTag(c.level), c.tag) << c.level;
    }
}

}  // namespace
