/*
 * Drives the launcher's log writers and the formatting behind them, and compares the text they
 * produce character by character. Where output is logged, a LogCapture built before the call takes
 * over std::cout and the clock, and gives both back when the test ends. Reading through Lines()
 * also checks the prefix of each line, while Text() gives the raw output.
 */
#include "supervisor/utils/log.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/format/exceptions.hpp>
#include <boost/program_options/options_description.hpp>

#include "tests/supervisor/utils/log_capture.h"

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;

// Stands for a describer with nothing to say: the code then renders as bare hex, without empty
// parentheses.
std::string_view NoText(result_t) noexcept {
    return {};
}

TEST(LogTest, ALineIsTheUtcTimeTheProcessAndTheText) {
    LogCapture log;
    Log("Starting product ...");
    EXPECT_EQ(log.Text(), LogCapture::Prefix() + "Starting product ...\n");
    EXPECT_EQ(LogCapture::Prefix(),
              "2021-03-04 05:06:07 launcher {pid:" + std::to_string(::getpid()) + "}: ");
}

TEST(LogTest, ATimeThatCannotBeBrokenDownIsWrittenAsNoTime) {
    LogCapture log;
    // Replaces the fixed clock that LogCapture has set; its destructor still restores the clock
    // from before the test. The largest time_t gives a year that does not fit std::tm.
    SetLogClock([]() noexcept { return std::numeric_limits<std::time_t>::max(); });
    Log("late");
    EXPECT_EQ(log.Text(), "[no time] launcher {pid:" + std::to_string(::getpid()) + "}: late\n");
}

TEST(LogTest, ArgumentsRenderByKind) {
    const struct {
        std::string rendered;
        std::string expected;
    } cases[] = {
        {Format("%1%", "text"), "text"},
        {Format("%1%", std::string("string")), "string"},
        {Format("%1% %2%", -42, 4242u), "-42 4242"},
        {Format("%1% %2%", true, false), "1 0"},
        {Format("Reading %1% ...", boost::filesystem::path("/var/opt/x.ini")),
         "Reading \"/var/opt/x.ini\" ..."},
        {Format("%1%", boost::filesystem::path("/tmp/a\"b&c")), "\"/tmp/a&\"b&&c\""},
        {Format("%1%", ResultCode{ozu::eFileNotFound}), "0x80010102 (File not found)"},
        {Format("%1%", ResultCode{1, &NoText}), "0x00000001"},
        {Format("%1%", ResultCode{0x7ff, nullptr}), "0x000007ff"},
        {Format("%2%.%1%.%2%", "a", 7), "7.a.7"},
        {Format("%1%.%2%.%3%.%4%", 11, 0, 2, 4567), "11.0.2.4567"},
        {Format("no placeholders"), "no placeholders"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rendered, c.expected);
}

TEST(LogTest, LogJoinsItsPartsWithoutPlaceholders) {
    LogCapture log;
    Log();
    Log("Cmd: ", "x", " failed by signal ", 9);
    Log("%1% stays");
    Log("path ", boost::filesystem::path("/a b"), ", result ", ResultCode{0});
    EXPECT_EQ(log.Lines(), (Strings{"", "Cmd: x failed by signal 9", "%1% stays",
                                    "path \"/a b\", result 0x00000000 (No error)"}));
    // Lines() would give an empty string here, so the raw text shows that a call without arguments
    // still writes prefix and newline.
    EXPECT_TRUE(log.Text().starts_with(LogCapture::Prefix() + "\n"));
}

TEST(LogTest, AMultiLineTextCarriesThePrefixOnItsFirstLineOnly) {
    boost::program_options::options_description description("Options");
    description.add_options()("help,h", "Produce help message")("stop", "Stop product");
    LogCapture log;
    Log(description);
    // Lines() would report the continuation lines as failures, since they carry no prefix.
    const std::string text = log.Text();
    EXPECT_TRUE(text.starts_with(LogCapture::Prefix() + "Options:\n")) << text;
    EXPECT_NE(text.find("\n  -h [ --help ]"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  --stop "), std::string::npos) << text;
    // The search starts at 1 to pass over the prefix at position 0.
    EXPECT_EQ(text.find(LogCapture::Prefix(), 1), std::string::npos) << text;
}

TEST(LogTest, BannersCentreTheTextBetweenRunsOfTheFill) {
    const struct {
        std::string text;
        char fill;
        // Length of the fill on each side, (80 - 2 - text length) / 2 rounded down and never below
        // 0: 10 characters give 34, 7 give 35 and a line of 79, and 90 give 0 with the text uncut.
        std::size_t run;
    } cases[] = {
        {"0123456789", '=', 34},
        {"--stop", '=', 36},
        {"exit(1)", '<', 35},
        {std::string(77, 'x'), '=', 0},
        {std::string(78, 'x'), '=', 0},
        {std::string(90, 'x'), '=', 0},
        {"", '-', 39},
    };
    for (const auto& c : cases) {
        LogCapture log;
        LogBanner(c.text, c.fill);
        const std::string run(c.run, c.fill);
        EXPECT_EQ(log.Lines(), Strings{run + " " + c.text + " " + run}) << c.text;
    }
}

TEST(LogTest, AFormatThatDoesNotMatchItsArgumentsWritesNothingAndThrows) {
    LogCapture log;
    EXPECT_THROW(LogFormat("Symlink created %1% -> %2%", "a"), boost::io::too_few_args);
    EXPECT_THROW(LogFormat("%1% removed", "a", "b"), boost::io::too_many_args);
    EXPECT_THROW(LogFormat("ends in %", 1), boost::io::bad_format_string);
    EXPECT_THROW(Format("%1%"), boost::io::too_few_args);
    // Even the prefix must be absent after a throw, and the next valid call must start a clean
    // line.
    EXPECT_EQ(log.Text(), "");
    LogFormat("Symlink created %1% -> %2%", "a", "b");
    EXPECT_EQ(log.Lines(), Strings{"Symlink created a -> b"});
}

}  // namespace
}  // namespace qel::supervisor
