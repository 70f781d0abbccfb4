/*
 * Builds an Arguments object from lists of command line words and checks its answers, its parse
 * errors and its help text. The word lists pass through one helper that puts a program path in
 * front, so the tables hold only what a user would type. Parsing happens in the constructor, which
 * is where a malformed line throws; the getters then read the parsed result, and PackageType can
 * still throw there. The tests share no state.
 */
#include "supervisor/launcher/arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/program_options/errors.hpp>

namespace qel::supervisor {
namespace {

using Words = std::vector<std::string>;

// Takes the words by value, so the insertion changes a copy and the test tables stay as they are.
// The path stands where argv[0] would, and the cases show that it never appears in the text
// CommandLine() gives back.
Words CommandLine(Words words) {
    words.insert(words.begin(), "/opt/orvanel/vorn/libexec/launcher");
    return words;
}

TEST(ArgumentsTest, WhatTheCommandLineAsksFor) {
    // An empty line reads back as "--start". The short form "--unin" is enough for Uninstall(),
    // yet the text keeps it as typed. With both IXA switches given, on wins in either order.
    const struct {
        Words words;
        std::string commandLine;
        bool help, status, stop, uninstall;
        std::optional<std::string> install;
        std::optional<bool> ixa;
    } cases[] = {
        {{}, "--start", false, false, false, false, {}, {}},
        {{"word"}, "word", false, false, false, false, {}, {}},
        {{"-h", "--stop"}, "-h --stop", true, false, true, false, {}, {}},
        {{"--status", "--install", "20240301"},
         "--status --install 20240301",
         false,
         true,
         false,
         false,
         "20240301",
         {}},
        {{"--install=a b", "--unin"}, "--install=a b --unin", false, false, false, true, "a b", {}},
        {{"--ixa-on"}, "--ixa-on", false, false, false, false, {}, true},
        {{"--ixa-off"}, "--ixa-off", false, false, false, false, {}, false},
        {{"--ixa-on", "--ixa-off"}, "--ixa-on --ixa-off", false, false, false, false, {}, true},
        {{"--ixa-off", "--ixa-on"}, "--ixa-off --ixa-on", false, false, false, false, {}, true},
    };
    for (const auto& item : cases) {
        // The expected values cover all getters but PackageType(), which throws when its option is
        // absent and so has its own test.
        const Arguments arguments(CommandLine(item.words));
        EXPECT_EQ(arguments.CommandLine(), item.commandLine);
        EXPECT_EQ(arguments.Help(), item.help) << item.commandLine;
        EXPECT_EQ(arguments.Status(), item.status) << item.commandLine;
        EXPECT_EQ(arguments.Stop(), item.stop) << item.commandLine;
        EXPECT_EQ(arguments.Uninstall(), item.uninstall) << item.commandLine;
        EXPECT_EQ(arguments.Install(), item.install) << item.commandLine;
        EXPECT_EQ(arguments.Ixa(), item.ixa) << item.commandLine;
    }
}

TEST(ArgumentsTest, AMalformedCommandLineIsTheOptionLibrarysError) {
    // A prefix is accepted only if it fits one option: "--unin" passes above, while "--st" fits
    // three and is refused.
    const struct {
        Words words;
        std::string error;
    } cases[] = {
        {{"--st"}, "option '--st' is ambiguous and matches '--start', '--status', and '--stop'"},
        {{"--install"}, "the required argument for option '--install' is missing"},
        {{"--package-type"}, "the required argument for option '--package-type' is missing"},
        {{"--bogus"}, "unrecognised option '--bogus'"},
        {{"--stop", "--stop"}, "option '--stop' cannot be specified more than once"},
    };
    for (const auto& item : cases) {
        try {
            Arguments arguments(CommandLine(item.words));
            // Reached only if the constructor accepted the words, since a throw jumps straight to
            // the handler.
            ADD_FAILURE() << item.error;
        } catch (const boost::program_options::error& error) {
            // One side is a std::string, so the texts are compared and not the pointers.
            EXPECT_EQ(error.what(), item.error);
        }
    }
}

TEST(ArgumentsTest, ThePackageTypeIsABadCastWhenNotGiven) {
    EXPECT_EQ(Arguments(CommandLine({"--package-type", "deb"})).PackageType(), "deb");
    // Another option is given here, so the line itself is well formed and only the package type is
    // absent.
    EXPECT_THROW(Arguments(CommandLine({"--install", "x"})).PackageType(), boost::bad_any_cast);
}

TEST(ArgumentsTest, TheHelpListsTheNineOptionsUnderTheirCaption) {
    std::ostringstream help;
    help << Arguments(CommandLine({})).Description();
    const std::string text = help.str();
    EXPECT_TRUE(text.starts_with("Options:\n")) << text;
    // Each search starts where the last match began, so the texts must appear in this order and
    // not merely somewhere in the help.
    std::size_t at = 0;
    for (const char* line :
         {"-h [ --help ]", "Produce help message", "--start", "Start product", "--stop", "Stop product",
          "--status", "Product status", "--install arg", "Install or upgrade product", "--uninstall",
          "Uninstall product", "--package-type arg", "Package type", "--ixa-on", "Enable IXA", "--ixa-off",
          "Disable IXA"}) {
        at = text.find(line, at);
        // Stops at the first missing text; going on from npos would make every later search fail
        // too.
        ASSERT_NE(at, std::string::npos) << line << " in\n" << text;
    }
}

}  // namespace
}  // namespace qel::supervisor
