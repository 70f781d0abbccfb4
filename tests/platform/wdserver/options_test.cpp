/*
 * Checks how the watchdog server's command line becomes an Options structure, an action and the
 * command to run. Parsing splits the line at the exec mark: what comes before it sets the server's
 * options, and what comes after it is passed on word for word. The tests cover a full launcher
 * line, the search for the mark, the actions that need no command, and the refusals. A refusal is
 * a std::invalid_argument whose text tells the user what was wrong, so those texts are part of
 * what is checked.
 */
#include "platform/wdserver/options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace wdserver {
namespace {

using Arguments = std::vector<std::string>;

// The launcher's command line with every option at its default, as the start of the product builds it.
const Arguments kLauncherLine = {"--trace-level",
                                 "800",
                                 "--trace-file",
                                 "/var/log/orvanel/vorn/vorn_wdserver.log",
                                 "--trace-max-file-size",
                                 "100MB",
                                 "--trace-max-file-count",
                                 "5",
                                 "--failed-kill",
                                 "NONE",
                                 "--wdsock",
                                 "/var/run/wdserver.sock",
                                 "--shutdown-signal",
                                 "15",
                                 "--headshot-signal",
                                 "12",
                                 "--umask",
                                 "63",
                                 "-p",
                                 "/var/run/wdserver.pid",
                                 "--n-restart",
                                 "5",
                                 "--activity-timeout",
                                 "2m",
                                 "--startup-timeout",
                                 "3m",
                                 "--register-timeout",
                                 "500ms",
                                 "--master-timeout",
                                 "3m",
                                 "--timeout-after-shutdown-signal",
                                 "2m",
                                 "--timeout-after-headshot-signal",
                                 "2m",
                                 "--timeout-after-kill-signal",
                                 "2d",
                                 "--max-used-mem",
                                 "highest/2048MB/50%",
                                 "--max-used-vmem",
                                 "off",
                                 "--max-used-swap",
                                 "off",
                                 "-d",
                                 "-e",
                                 "/opt/orvanel/vorn/libexec/vorn-starter",
                                 "--trace-level",
                                 "Detailed",
                                 "--import-settings"};

// Each expected value is the converted form of a string in the launcher line, so changing an entry
// there means changing its check here.
TEST(OptionsTest, TheLaunchersCommandLine) {
    const CommandLine line = ParseCommandLine(kLauncherLine);
    ASSERT_EQ(line.action, CommandLine::Action::Run);
    const Options& o = line.options;
    // The second --trace-level, with the value Detailed, stands after -e and must not override
    // this one.
    EXPECT_EQ(o.traceLevel, 800u);
    EXPECT_EQ(o.traceFile, "/var/log/orvanel/vorn/vorn_wdserver.log");
    // Megabytes are binary here: 100 shifted left by 20 bits is 104,857,600 bytes.
    EXPECT_EQ(o.traceMaxFileSize, 100ull << 20);
    EXPECT_EQ(o.traceMaxFileCount, 5u);
    EXPECT_EQ(o.failedKill, FailedKillAction::None);
    EXPECT_EQ(o.socketPath, "/var/run/wdserver.sock");
    EXPECT_EQ(o.shutdownSignal, 15);
    EXPECT_EQ(o.headshotSignal, 12);
    // The option is read as decimal, so 63 on the line is octal 077 in the mask.
    EXPECT_EQ(o.umask, 077u);
    EXPECT_EQ(o.pidFile, "/var/run/wdserver.pid");
    EXPECT_EQ(o.restarts, 5u);
    // Timeouts are held in milliseconds whatever unit was written: 2m is 120,000, 500ms stays 500,
    // and 2d is 172,800,000.
    EXPECT_EQ(o.activityTimeout, 120'000);
    EXPECT_EQ(o.startupTimeout, 180'000);
    EXPECT_EQ(o.registerTimeout, 500);
    // Set by --master-timeout; the field and the option have different names.
    EXPECT_EQ(o.connectTimeout, 180'000);
    EXPECT_EQ(o.shutdownTimeout, 120'000);
    EXPECT_EQ(o.headshotTimeout, 120'000);
    EXPECT_EQ(o.killTimeout, 172'800'000);
    // Only the choice is compared here; the two amounts behind it are covered by the tests of the
    // value parsers.
    EXPECT_EQ(o.residentLimit.choice, MemoryLimit::Choice::Highest);
    EXPECT_EQ(o.virtualLimit.choice, MemoryLimit::Choice::Off);
    EXPECT_EQ(o.swapLimit.choice, MemoryLimit::Choice::Off);
    // Accepted because the line also gives a pid file with -p; -d without one is refused.
    EXPECT_TRUE(o.daemonize);
    // What follows -e is the command's, options of the server's names included.
    EXPECT_EQ(o.command, (Arguments{"/opt/orvanel/vorn/libexec/vorn-starter", "--trace-level", "Detailed",
                                    "--import-settings"}));
}

TEST(OptionsTest, TheCommandBeginsAtTheMarkThatIsNoOptionsValue) {
    // With the equals form the value is part of the same word, so this -e is a file name and the
    // search for the mark goes on to --exec, the long form of -e. The -e and -p after /bin/echo
    // belong to the command.
    const CommandLine line =
        ParseCommandLine({"--trace-file=-e", "-p", "/run/w.pid", "--exec", "/bin/echo", "-e", "-p"});
    EXPECT_EQ(line.options.traceFile, "-e");
    // The -p after the mark has no value and does not disturb this one.
    EXPECT_EQ(line.options.pidFile, "/run/w.pid");
    EXPECT_EQ(line.options.command, (Arguments{"/bin/echo", "-e", "-p"}));
    // A value that looks like an option is refused rather than taken for the mark.
    EXPECT_THROW(ParseCommandLine({"--trace-file", "-e", "/bin/true"}), std::invalid_argument);
}

TEST(OptionsTest, HelpAndVersionNeedNoCommand) {
    // Neither line has an exec mark, which would be refused for an ordinary run.
    EXPECT_EQ(ParseCommandLine({"--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(ParseCommandLine({"-v"}).action, CommandLine::Action::Version);
    EXPECT_NE(HelpText().find("--timeout-after-headshot-signal"), std::string::npos);
}

// Runs each line through the parser and looks for the reason inside the exception's text, so
// wording around the reason may change freely. An exception of another type is not caught here and
// fails the test.
TEST(OptionsTest, CommandLinesItRefusesWithTheirReason) {
    // Numeric rows sit at or beyond a limit: 512 is one more than 511, and signal 0 is one less
    // than 1. The 200-character socket path cannot fit the fixed path array of a Unix address. The
    // last two rows differ in that one has no exec mark, while the other has the mark but no
    // command after it.
    const struct {
        Arguments arguments;
        const char* reason;
    } cases[] = {
        {{"--bogus", "-e", "/bin/true"}, "unrecognised option '--bogus'"},
        {{"--trace-level", "1001", "-e", "/bin/true"}, "Wrong trace level '1001'"},
        {{"--trace-max-file-count", "0", "-e", "/bin/true"}, "Wrong trace max file count '0'"},
        {{"--trace-max-file-size", "10KB", "-e", "/bin/true"}, "Wrong trace max file size '10KB'"},
        {{"--failed-kill", "MAYBE", "-e", "/bin/true"},
         "--failed-kill: 'MAYBE' is not one of NONE, REBOOT, EXIT"},
        {{"--headshot-signal", "0", "-e", "/bin/true"},
         "--headshot-signal: '0' is not a number from 1 to 64"},
        {{"--umask", "512", "-e", "/bin/true"}, "--umask: '512' is not a number from 0 to 511"},
        {{"--max-used-mem", "120%", "-e", "/bin/true"}, "--max-used-mem: Wrong percent value 120"},
        {{"--wdsock", std::string(200, 'x'), "-e", "/bin/true"}, "Wrong socket address format"},
        {{"-d", "-e", "/bin/true"}, "Can't daemonize without pid file"},
        {{"--trace-level", "800"}, "Required parameter is missing in 'exec'"},
        {{"-p", "/run/w.pid", "-e"}, "Required at least one parameter"},
    };
    // Rows that give a signal, mask or size also name a command, so that the missing command
    // cannot be the cause of the refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        try {
            ParseCommandLine(c.arguments);
            // Reached only when the parser accepted the line; the loop still goes on to the
            // remaining rows.
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace wdserver
