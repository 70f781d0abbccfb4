/*
 * Checks how the tool turns an exception into a line for the user, a choice of stream and a result
 * code. ReportCurrentException takes no exception as an argument but works on the one being
 * handled, so every test throws first and calls it inside the catch block. A table covers the
 * exception types one by one, and a separate test looks at what internal failures leave in the
 * trace.
 */
#include "control/app/failure_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/trace/recording_tracer.h"
#include "qel_common/tools/key_value/key_value.h"

namespace {

using namespace qel::remote_actions;

struct FailureCase {
    const char* name;
    // Throws the row's exception when called. A function keeps the exact type of each exception,
    // which a stored base object would lose, and the type decides the expected line and code.
    std::function<void()> raise;
    const char* line;  // with its line feed
    // True when the line belongs on out; the other stream must then stay empty.
    bool toOut;
    uint32_t code;
};

[[noreturn]] void ThrowBadCast() {
    throw std::bad_cast();
}

// Control characters in echoed input come out as visible escapes, so "k\033[2J\n" is printed as
// "k\x1b[2J\n" in plain characters and cannot drive the terminal. The ambiguity and help rows keep
// their line feeds, since their texts are lists of lines. Rows built with "ignored" expect a fixed
// sentence without the exception's own text. Code 0x80000045 gives the "Forbidden command" line
// from either kind of exception, and code 1 with it. ResultOther prints its own code but returns
// 0x8000004B, whereas Internal returns the code it was thrown with.
const FailureCase kCases[] = {
    {"NotSupported", [] { throw CommandNotSupportedException("--foo"); }, "Unknown command: '--foo'\n", false,
     1},
    {"Syntax", [] { throw InvalidSyntaxException("x"); }, "Invalid syntax: x\n", false, 0x2D280002},
    {"KeyValue", [] { throw qel::tools::InvalidKeyValueException("k"); },
     "Invalid syntax: Not a key-value pair: k\n", false, 0x2D280002},
    {"KeyValueControls", [] { throw qel::tools::InvalidKeyValueException("k\033[2J\n"); },
     "Invalid syntax: Not a key-value pair: k\\x1b[2J\\n\n", false, 0x2D280002},
    {"Path", [] { throw InvalidPathException("bad path"); }, "bad path\n", false, 0x2D280002},
    {"TaskId", [] { throw InvalidTaskIdentifierException("007"); }, "Invalid task ID: 007\n", false,
     0x2D280002},
    {"Missing", [] { throw MissingRequiredParameter("--file"); }, "Missing required argument: --file\n",
     false, 0x2D280002},
    {"SettingsPolicy", [] { throw SettingsBlockedByPolicyException("locked"); }, "Settings error: locked\n",
     false, 0x2D280045},
    {"TaskPolicy", [] { throw TaskBlockedByPolicyException("locked"); }, "Task error: locked\n", false,
     0x2D280045},
    {"TaskManagement", [] { throw TaskManagementException("busy"); }, "Task error: busy\n", false, 1},
    {"Settings", [] { throw InvalidSettingsException("bad"); }, "Settings error: bad\n", false, 0x2D280003},
    {"Schedule", [] { throw InvalidScheduleException("bad"); }, "Settings error: bad\n", false, 0x2D280003},
    {"Internal", [] { throw InternalOzuException("boom", static_cast<result_t>(0x8000004C)); },
     "Unknown Error(0x8000004c)\n", false, 0x8000004C},
    {"Ambiguous", [] { throw AmbiguousSyntaxException("\n-T --start-task"); },
     "Ambiguous command: \n-T --start-task\n", false, 0x2D280002},
    {"TaskState", [] { throw InvalidTaskStateException("stopped"); }, "Task error: stopped\n", false,
     0x2D280047},
    {"Ixa", [] { throw IxaNotAcceptedException("accept first"); }, "accept first\n", false, 0x2D280048},
    {"Unsupported", [] { throw UnsupportedProductFunctionException("no"); }, "no\n", false, 0x2D280042},
    {"ExplicitAccept", [] { throw ExplicitAcceptRequiredException("accept"); }, "accept\n", false,
     0x2D28004A},
    {"Help", [] { throw CommandHelpException("\nhelp lines"); }, "Command Help: \nhelp lines\n", true, 0},
    {"UserNotFound", [] { throw UserNotFoundException("ignored"); }, "User not found\n", true, 1},
    {"Revoke", [] { throw RevokeProhibitedException("ignored"); },
     "Revoking administrator privileges from yourself is not allowed\n", true, 1},
    {"ActionDenied", [] { throw ActionInvalidResultException("x", static_cast<result_t>(0x80000045)); },
     "Forbidden command: you do not have enough rights to execute '--start-task' command\n", false, 1},
    {"ActionFailed",
     [] { throw ActionInvalidResultException("Cannot start", static_cast<result_t>(0x8000004C)); },
     "Error: Cannot start: Unknown Error(0x8000004c)\n", false, 0x8000004C},
    {"ResultDenied",
     [] { throw ozu::CheckResultFailedException("f.cpp", 1, static_cast<result_t>(0x80000045)); },
     "Forbidden command: you do not have enough rights to execute '--start-task' command\n", false, 1},
    {"PeerGone", [] { throw ozu::ResultCodeException("f.cpp", 1, static_cast<result_t>(0x80020223)); },
     "Connection to Vorn 1.0 for Linux has been lost\n", false, 0x2D280042},
    {"ResultOther",
     [] { throw ozu::GetInterfaceException("f.cpp", 1, static_cast<result_t>(0x80000001), 7); },
     "System Error: 0x80000001\n", false, 0x8000004B},
    {"BadCast", ThrowBadCast, "Error: Invalid characters in the input data\n", false, 1},
    {"Standard", [] { throw std::runtime_error("Cannot initialize transport"); },
     "Error: Cannot initialize transport\n", false, 0x8000004B},
    {"StandardControls", [] { throw std::runtime_error("no \x7f\a"); }, "Error: no \\x7f\\a\n", false,
     0x8000004B},
    {"Other", [] { throw 42; }, "Unknown error: \n", false, 0x8000004B},
};

class FailureReportTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureReportTest, WritesTheLineOfItsRowAndReturnsItsCode) {
    ozu::RecordingTracer tracer;
    // Both strings turn up in expected lines: the product name when the connection is lost, the
    // command when rights are missing. Changing either one here means changing those rows.
    const qel::control::FailureContext context{"Vorn 1.0 for Linux", "--start-task", &tracer};
    std::ostringstream out;
    std::ostringstream err;
    // Zero is also the code expected of the help row, so for that row it is the printed line that
    // proves the report was made.
    result_t code = 0;
    try {
        GetParam().raise();
    } catch (...) {
        code = qel::control::ReportCurrentException(context, out, err);
    }
    EXPECT_EQ(static_cast<uint32_t>(code), GetParam().code);
    // The row's flag picks the stream that must hold exactly this line, and the next check takes
    // the opposite one.
    EXPECT_EQ((GetParam().toOut ? out : err).str(), GetParam().line);
    EXPECT_EQ((GetParam().toOut ? err : out).str(), "");
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(CatchTable, FailureReportTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailureReportTraceTest, InternalFailuresAreTracedWithTheirCodeOrDescription) {
    ozu::RecordingTracer tracer;
    const qel::control::FailureContext context{"Vorn", "", &tracer};
    std::ostringstream out;
    std::ostringstream err;
    try {
        // The number given here is traced in decimal, as "code:-5".
        throw InternalOzuException("db", -5);
    } catch (...) {
        qel::control::ReportCurrentException(context, out, err);
    }
    try {
        // The wide text is traced as narrow text, followed by the code in hexadecimal and its
        // description.
        throw ozu::ResultCodeException("f.cpp", 1, u"Cannot read", static_cast<result_t>(0x8000004C));
    } catch (...) {
        qel::control::ReportCurrentException(context, out, err);
    }
    const auto lines = tracer.Lines();
    // One trace line for each of the two reports. The test stops here on any other count, because
    // the lines are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, ozu::eTraceError);
    EXPECT_EQ(lines[0].text, "Internal server error:db code:-5");
    EXPECT_EQ(lines[1].text, "Internal server error:Cannot read: 0x8000004c (Not found)");
}

}  // namespace
