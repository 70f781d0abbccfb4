/*
 * Throws exceptions of many kinds and checks what the handlers make of them: the result code they
 * return and the text they write to a tracer or a standard stream. One table of throwers drives
 * both outputs, so a kind has to classify the same way in each. ManageException takes no exception
 * argument but looks at the one being handled, so its calls stand inside a catch block and the
 * recorded lines are inspected after it. A second group builds framework exceptions with
 * properties, modules and frames, and compares the details text of the stream writer with that of
 * the trace writer.
 */
#include "ozu/exceptions/manage_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "ozu/meta/describe.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/support/fake_locator.h"

namespace ozu {
namespace {

// The report text of an exception thrown from this file at line.
std::string ReportHead(const char* what, const char* description) {
    // Stops right after "At ", before the file and the line number. That is enough because the
    // table's texts are compared as prefixes.
    return std::string(what) + " - " + description + ". At ";
}

struct ClassificationCase {
    const char* name;
    // Throws when called, so it has to be called inside a try block.
    std::function<void()> raise;
    result_t result;
    std::string written;  // the trace begins with this
};

// A failure code carried by the exception is returned unchanged, while a success code, 0 and 1
// alike, becomes eExceptionWithSuccess, so a throw is not reported as success. Some standard types
// have codes of their own; a plain runtime_error gives eExceptionWithoutResult, and a thrown int,
// which has no what(), gives eUnknownException. The ozu.result property prints as signed decimal:
// -2147483579 is the bit pattern 0x80000045. The texts of bad_alloc and bad_cast come from the
// standard library, so those rows depend on the one in use.
std::vector<ClassificationCase> ClassificationCases() {
    return {
        {"result check", [] { throw CheckResultFailedException("a.cpp", 12, eFail); }, eFail,
         "CheckResultFailedException - 0x8000004b (Unspecified error). At a.cpp(12) "},
        {"failed check", [] { throw CheckFailedException("a.cpp", 3) << "why"; }, eExceptionWithoutResult,
         "CheckFailedException - why. At a.cpp(3) "},
        {"success code 0", [] { throw ResultCodeException("a.cpp", 1, sOk); }, eExceptionWithSuccess,
         ReportHead("ResultCodeException", "0x00000000 (No error)")},
        {"success code 1", [] { throw ResultCodeException("a.cpp", 1, sFalse); }, eExceptionWithSuccess,
         ReportHead("ResultCodeException", "0x00000001 (False)")},
        {"framework root without block", [] { throw exception("b.cpp", 9); }, eExceptionWithoutResult,
         "b.cpp(9): Unknown exception."},
        {"framework root with result", [] { throw exception("b.cpp", 9, "Failure", eAccessDenied); },
         eAccessDenied, "b.cpp(9): Failure. Properties:\nozu.result=-2147483579\nCall stack:\n"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, eOutOfMemory, "std::bad_alloc"},
        {"bad_cast", [] { throw std::bad_cast(); }, eBadCast, "std::bad_cast"},
        {"length_error", [] { throw std::length_error("too long"); }, eInvalidSize, "too long"},
        {"out_of_range", [] { throw std::out_of_range("where"); }, eOutOfRange, "where"},
        {"invalid_argument", [] { throw std::invalid_argument("which"); }, eInvalidArgument, "which"},
        {"runtime_error", [] { throw std::runtime_error("plain"); }, eExceptionWithoutResult, "plain"},
        {"integer", [] { throw 5; }, eUnknownException, "unknown exception"},
    };
}

TEST(ManageException, ClassifiesEveryKindOfException) {
    for (const ClassificationCase& c : ClassificationCases()) {
        SCOPED_TRACE(c.name);
        RecordingTracer tracer;
        try {
            c.raise();
        } catch (...) {
            // Both calls see the same exception, but the second has no tracer, which is why one
            // line is expected afterwards and not two.
            EXPECT_EQ(ManageException(&tracer, nullptr), c.result);
            EXPECT_EQ(ManageException(), c.result);
        }
        const auto lines = tracer.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, eTraceError);
        // The recorded text is cut to the length of the expected one. A record that is too short
        // compares unequal instead of throwing, since substr starts at 0.
        EXPECT_EQ(lines[0].text.substr(0, c.written.size()), c.written);
        // A buffer obtained for the record has to be back with the tracer whichever kind was
        // thrown.
        EXPECT_EQ(tracer.OutstandingBuffers(), 0u);
    }
}

TEST(ManageException, StandardStreamsGetTheSameClassification) {
    for (const ClassificationCase& c : ClassificationCases()) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        try {
            c.raise();
        } catch (...) {
            EXPECT_EQ(PrintException(std::current_exception(), &out), c.result);
            // A null stream suppresses the text but not the classification.
            EXPECT_EQ(PrintException(std::current_exception(), nullptr), c.result);
        }
        EXPECT_EQ(out.str().substr(0, c.written.size()), c.written);
    }
}

TEST(ManageException, WithoutCurrentExceptionWritesNoException) {
    RecordingTracer tracer;
    EXPECT_EQ(ManageException(), eNoCurrentException);
    // With nothing being handled the caller's text is still recorded, alone and with no exception
    // text after it.
    EXPECT_EQ(ManageException(&tracer, "text"), eNoCurrentException);
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(tracer.Lines()[0].text, "text");
    EXPECT_EQ(tracer.OutstandingBuffers(), 0u);
    std::ostringstream out;
    PrintCurrentExceptionChain(out);
    EXPECT_EQ(out.str(), "");
}

TEST(ManageException, TextComesFirstInTheRecord) {
    RecordingTracer tracer;
    try {
        throw CheckResultFailedException("a.cpp", 12, eFail);
    } catch (...) {
        // The text is joined to the report without a separator, so the caller's string has to
        // bring its own ": ".
        EXPECT_EQ(ManageException(&tracer, "Exception during object construction: "), eFail);
    }
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(
        tracer.Lines()[0].text,
        "Exception during object construction: CheckResultFailedException - 0x8000004b (Unspecified error). "
        "At a.cpp(12) ");
}

void ThrowNested() {
    try {
        throw CheckResultFailedException("inner.cpp", 4, eFail);
    } catch (...) {
        // throw_with_nested captures the exception being handled at this point, so the call has to
        // stay inside the catch block for the runtime_error to carry the inner failure.
        std::throw_with_nested(std::runtime_error("outer"));
    }
}

TEST(ManageException, TheOutermostExceptionDecidesAndTheWholeChainIsTraced) {
    RecordingTracer tracer;
    try {
        ThrowNested();
    } catch (...) {
        // The inner exception holds eFail, yet the result comes from the outer runtime_error,
        // which carries no code.
        EXPECT_EQ(ManageException(&tracer, nullptr), eExceptionWithoutResult);
        EXPECT_EQ(ManageException(), eExceptionWithoutResult);
        std::ostringstream out;
        PrintCurrentExceptionChain(out);
        // The chain is written from the outermost exception inwards with nothing between the
        // parts, so "outer" runs straight into the next report.
        EXPECT_EQ(out.str(),
                  "outerCheckResultFailedException - 0x8000004b (Unspecified error). At inner.cpp(4) ");
    }
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(tracer.Lines()[0].text,
              "outerCheckResultFailedException - 0x8000004b (Unspecified error). At inner.cpp(4) ");
}

TEST(ManageException, TracersThatGrantNoRecordGetNothing) {
    struct Case {
        const char* name;
        std::function<void(RecordingTracer&)> setUp;
    };
    // sFalse is a success code, but a tracer that answers with it has granted no record, so
    // testing for success alone would not be enough. In the second case the threshold turns the
    // error level away.
    const Case cases[] = {
        {"success other than 0", [](RecordingTracer& t) { t.SetGrantResult(sFalse); }},
        {"level not traced", [](RecordingTracer& t) { t.SetThreshold(eTraceCritical); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTracer tracer;
        c.setUp(tracer);
        try {
            throw CheckResultFailedException("a.cpp", 1, eNotFound);
        } catch (...) {
            // The classification must not depend on whether the tracer took the record.
            EXPECT_EQ(ManageException(&tracer, "text"), eNotFound);
        }
        EXPECT_TRUE(tracer.Lines().empty());
    }
    try {
        throw CheckResultFailedException("a.cpp", 1, eNotFound);
    } catch (...) {
        EXPECT_EQ(ManageException(detail::NullTracer::Instance(), "text"), eNotFound);
    }
}

TEST(ManageException, LocatorFormUsesAndReleasesTheLocatorsTracer) {
    RecordingTracer tracer;
    vorn_test::FakeLocator withTracer;
    withTracer.Offer<ITracer>(&tracer);
    vorn_test::FakeLocator withoutTracer;
    // This locator answers the request for a tracer with a failure, which must cost the record but
    // not the result.
    withoutTracer.Refuse<ITracer>(eNotFound);
    try {
        throw CheckResultFailedException("a.cpp", 12, eFail);
    } catch (...) {
        EXPECT_EQ(ManageException(&withTracer, "step: "), eFail);
        EXPECT_EQ(ManageException(&withoutTracer, "step: "), eFail);
        // The cast selects the locator form; a bare nullptr would not tell whether a tracer or a
        // locator is meant.
        EXPECT_EQ(ManageException(static_cast<IServiceLocator*>(nullptr), "step: "), eFail);
    }
    // Three calls leave one line, because the refusing locator and the null locator lead to no
    // tracer.
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(tracer.Lines()[0].text.substr(0, 6), "step: ");
    // The count is back at 1, so the reference obtained through the locator was given up again.
    EXPECT_EQ(tracer.References(), 1u);
}

// A framework root exception as the platform's throw sites build it: what text, properties, frames.
class PlatformException : public exception {
public:
    // DetailForWriting is reached once per frame, so with an empty list the constructor adds no
    // details block. Such an exception gets its block from the first Set or AddModule.
    PlatformException(const char* what, std::vector<uintptr_t> frames) : exception("x.cpp", 7), m_what(what) {
        for (const uintptr_t frame : frames) {
            DetailForWriting().CallStack().push_back(frame);
        }
    }
    const char* what() const noexcept override { return m_what; }

    template <typename T>
    void Set(std::string_view name, SerKind kind, const T& value) {
        // The kind is passed apart from T, which lets a test store a value under a kind the
        // writers do not know. The value is often a temporary that ends with the caller's
        // statement, while the details text is written later.
        SetProperty(name, static_cast<uint32_t>(kind), 0,
                    detail::DescribedObject(meta::DescriptorOf<T>(), &value));
    }
    void AddModule(const char* name, uint64_t base, uint64_t size) {
        DetailForWriting().Modules().push_back(
            detail::ExceptionModule{types::string8_t(name), {}, base, size});
    }

private:
    // Kept as a bare pointer, so the text must outlive the exception; the tests pass string
    // literals.
    const char* m_what;
};

// Both writers of the details text, with the result they return.
std::pair<std::string, result_t> StreamDetailsOf(const exception& e) {
    std::ostringstream out;
    const result_t result = WriteExceptionDetails(out, e);
    return {out.str(), result};
}

std::pair<std::string, result_t> TraceDetailsOf(const exception& e, int32_t flags = 0) {
    RecordingTracer tracer;
    detail::TraceRecord record;
    detail::TraceStream stream(detail::BeginTrace(record, &tracer, eTraceError));
    if (flags != 0) {
        // The second argument is the mask of flags to replace: the number base and the base prefix
        // change, other flags stay. With flags of 0 the stream keeps its defaults.
        stream.SetFlags(flags, detail::TraceStream::BaseField | detail::TraceStream::ShowBase);
    }
    const result_t result = TraceExceptionDetails(&stream, e);
    // The record has to be submitted before the tracer's lines are read; at(0) throws if none
    // arrived.
    stream.Submit();
    return {tracer.Lines().at(0).text, result};
}

TEST(ExceptionDetails, TextOfTheExample) {
    PlatformException e("Failure", {0x4012a0, 0x401340});
    e.Set("os.result", SerKind::UInt32, uint32_t{2});
    const std::string expected =
        "x.cpp(7): Failure. Properties:\nos.result=2\nCall stack:\n 0# 4012a0\n 1# 401340\n";
    // No ozu.result is set, so the returned code is derived from os.result: the value 2 gives
    // 0x80010102, from both writers.
    EXPECT_EQ(StreamDetailsOf(e), std::make_pair(expected, static_cast<result_t>(0x80010102)));
    EXPECT_EQ(TraceDetailsOf(e), std::make_pair(expected, static_cast<result_t>(0x80010102)));
}

TEST(ExceptionDetails, PropertiesOfEveryTypeModulesAndWideFrameNumbers) {
    // Eleven frames make the last number, 10, two digits wide.
    std::vector<uintptr_t> frames(11, 0x500);
    frames[0] = 0x1010;  // in "liba" (0x1000, 0x100)
    frames[1] = 0x2100;  // at the end of "libb" (0x2000, 0x100): still inside
    frames[2] = 0x2101;  // just past it
    frames[3] = 0x0fff;  // before every module
    PlatformException e("Several", frames);
    e.AddModule("liba", 0x1000, 0x100);
    e.AddModule("libb", 0x2000, 0x100);
    e.Set("text", SerKind::String8, types::string8_t("a.txt"));
    e.Set("signed", SerKind::Int32, int32_t{-5});
    e.Set("big", SerKind::Int64, int64_t{-6000000000});
    // Larger than the greatest int64_t but within uint64_t, so printing it as signed would show a
    // negative number.
    e.Set("huge", SerKind::UInt64, uint64_t{18000000000000000000u});
    // A kind without a known format is written as its number, and the properties and frames after
    // it still follow.
    e.Set("other", static_cast<SerKind>(99), int32_t{1});
    // A frame inside a module prints as its distance from the base: 0x1010 - 0x1000 gives
    // "liba!10", and 0x2100 - 0x2000 gives "libb!100". Frames outside print the whole address in
    // hexadecimal. Frame numbers are padded to two places, so 9 has a leading space and 10 has
    // none.
    const std::string expected =
        "x.cpp(7): Several. Properties:\ntext=a.txt\nsigned=-5\nbig=-6000000000\nhuge=18000000000000000000\n"
        "other=<typeid=99>\nCall stack:\n 0# liba!10\n 1# libb!100\n 2# 2101\n 3# fff\n 4# 500\n 5# 500\n 6# "
        "500\n"
        " 7# 500\n 8# 500\n 9# 500\n10# 500\n";
    EXPECT_EQ(StreamDetailsOf(e).first, expected);
    EXPECT_EQ(TraceDetailsOf(e).first, expected);
    EXPECT_EQ(StreamDetailsOf(e).second, eExceptionWithoutResult) << "no result property";
}

TEST(ExceptionDetails, BlockWithoutPropertiesAndNoBlock) {
    const PlatformException frames("Failure", {0xabc});
    // Without properties the "Properties:" heading is left out as well.
    EXPECT_EQ(StreamDetailsOf(frames).first, "x.cpp(7): Failure. Call stack:\n 0# abc\n");
    const exception bare("y.cpp", -1);
    // With no details block the text ends after the message, and the line number prints as signed.
    EXPECT_EQ(TraceDetailsOf(bare),
              std::make_pair(std::string("y.cpp(-1): Unknown exception."), eExceptionWithoutResult));
}

TEST(ExceptionDetails, TraceNumbersFollowTheStreamsBase) {
    PlatformException e("Failure", {});
    e.Set("os.result", SerKind::UInt32, uint32_t{255});
    // The base applies to the line number too: 7 becomes 0x7 and 255 becomes 0xff. The call stack
    // heading appears although there are no frames, because the property created the block.
    EXPECT_EQ(TraceDetailsOf(e, detail::TraceStream::Hex | detail::TraceStream::ShowBase).first,
              "x.cpp(0x7): Failure. Properties:\nos.result=0xff\nCall stack:\n");
}

TEST(ExceptionDetails, NullTextsFailTheStreamAndReadNullInTraces) {
    const exception nameless(nullptr, 1);
    std::ostringstream out;
    WriteExceptionDetails(out, nameless);
    // Inserting a null character pointer sets badbit on a standard stream, whereas the trace
    // stream writes "(null)" and carries on.
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(TraceDetailsOf(nameless).first, "(null)(1): Unknown exception.");
}

TEST(ExceptionReport, TraceInsertionHonoursWidthAndResetsIt) {
    RecordingTracer tracer;
    detail::TraceRecord record;
    detail::TraceStream stream(detail::BeginTrace(record, &tracer, eTraceError));
    const CheckFailedException e("a.cpp", 1);
    stream.SetWidth(41);
    stream.SetFill('*');
    stream << e << "|";
    stream.Submit();
    // The report is 37 characters long, so a width of 41 puts 4 fill characters in front. The
    // width applies to the report as one piece, and the "|" after it gets no padding.
    EXPECT_EQ(tracer.Lines().at(0).text, "****CheckFailedException - . At a.cpp(1) |");
}

TEST(ExceptionReport, BriefGoesToTheStreamInTheLocalesEncoding) {
    std::ostringstream out;
    WriteExceptionBrief(out, CheckResultFailedException("a.cpp", 12, eFail) << "Cannot open");
    // Text inserted into the exception stands before the result code, joined to it by ": ".
    EXPECT_EQ(out.str(),
              "CheckResultFailedException - Cannot open: 0x8000004b (Unspecified error). At a.cpp(12) ");
}

}  // namespace
}  // namespace ozu
