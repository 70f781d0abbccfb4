/*
 * Turns the command line into an Options record or a request for help or version, and throws
 * std::invalid_argument with a printable message for bad input. FindExec first splits the
 * arguments at -e, so that what follows it is not parsed by Boost. The parser takes values as
 * plain strings, and Take and Number then convert and check them one by one, which lets their
 * messages name the option. An option that is not given leaves its field at the default from
 * Options. Describe feeds the split, the parser and the help text alike, so they agree on the
 * option names.
 */
#include "platform/wdserver/options.h"

#include <signal.h>
#include <sys/stat.h>

#include <boost/program_options.hpp>
#include <sstream>
#include <stdexcept>

#include "component/watchdog/source/common/connection.h"
#include "component/watchdog/source/common/texts.h"

namespace wdserver {
namespace {

namespace po = boost::program_options;
using namespace watchdog::texts;
using watchdog::Format;

// The allowed forms of a duration, as the help lists them.
std::string DurationForms() {
    // This list is only text; ParseDuration does the reading, so a unit changed in one place has
    // to be changed in the other.
    return Format(AllowedValuesHelp(),
                  Format(DisabledValueHelp(), "off") + "\n" + Format(MillisecondsValueHelp(), "ms", "msec") +
                      "\n" + Format(SecondsDefaultValueHelp(), "s", "sec", "second", "seconds") + "\n" +
                      Format(MinutesValueHelp(), "m", "min", "minute", "minutes") + "\n" +
                      Format(HoursValueHelp(), "h", "hr", "hour", "hours") + "\n" +
                      Format(DaysValueHelp(), "d", "day", "days"));
}

std::string Timing(std::string_view help) {
    return Format(help, DurationForms());
}

// Values are declared as strings, so Boost only checks that one is present, and conversion is left
// to Take and Number. The temporaries behind c_str() live until the statement ends, and Boost
// copies the texts before that.
po::options_description Describe() {
    // The exec entry takes no value here: ParseCommandLine cuts the arguments off before it, so
    // the entry mainly gives the help its line.
    po::options_description general{std::string(GeneralOptionsCaption())};
    general.add_options()                                                                        //
        ("help,h", std::string(HelpOptionHelp()).c_str())                                        //
        ("version,v", std::string(VersionOptionHelp()).c_str())                                  //
        ("wdsock", po::value<std::string>(), std::string(SocketPathHelp()).c_str())              //
        ("n-restart", po::value<std::string>(), std::string(RestartCountHelp()).c_str())         //
        ("failed-kill", po::value<std::string>(), std::string(KillFailureActionHelp()).c_str())  //
        ("exec,e", std::string(ExecCommandHelp()).c_str());

    po::options_description trace{std::string(TraceOptionsCaption())};
    trace.add_options()                                                                     //
        ("trace-level", po::value<std::string>(), std::string(TraceLevelHelp()).c_str())    //
        ("trace-file", po::value<std::string>(), std::string(TraceFilePathHelp()).c_str())  //
        ("trace-max-file-size", po::value<std::string>(),
         Format(TraceMaxFileSizeHelp(), "MB", "GB").c_str())  //
        ("trace-max-file-count", po::value<std::string>(), std::string(TraceMaxFilesCountHelp()).c_str());

    po::options_description daemon{std::string(DaemonOptionsCaption())};
    daemon.add_options()                                                              //
        ("daemonize,d", std::string(DaemonizeHelp()).c_str())                         //
        ("pid-file,p", po::value<std::string>(), std::string(PidFileHelp()).c_str())  //
        ("umask", po::value<std::string>(), std::string(UmaskHelp()).c_str());

    po::options_description signals{std::string(SignalOptionsCaption())};
    signals.add_options()                                                                         //
        ("shutdown-signal", po::value<std::string>(), std::string(ShutdownSignalHelp()).c_str())  //
        ("headshot-signal", po::value<std::string>(), std::string(HeadshotSignalHelp()).c_str());

    po::options_description timing{std::string(TimingOptionsCaption())};
    timing.add_options()                                                                             //
        ("pong-timeout", po::value<std::string>(), Timing(ClientPongTimeoutHelp()).c_str())          //
        ("activity-timeout", po::value<std::string>(), Timing(ClientActivityTimeoutHelp()).c_str())  //
        ("startup-timeout", po::value<std::string>(), Timing(ClientStartupTimeoutHelp()).c_str())    //
        ("register-timeout", po::value<std::string>(), Timing(ClientRegisterTimeoutHelp()).c_str())  //
        ("master-timeout", po::value<std::string>(), Timing(PrimaryConnectTimeoutHelp()).c_str())    //
        ("timeout-after-shutdown-signal", po::value<std::string>(),
         Timing(ShutdownSignalTimeoutHelp()).c_str())  //
        ("timeout-after-headshot-signal", po::value<std::string>(),
         Timing(HeadshotSignalTimeoutHelp()).c_str())  //
        ("timeout-after-kill-signal", po::value<std::string>(), Timing(KillSignalTimeoutHelp()).c_str());

    po::options_description memory{std::string(MemoryOptionsCaption())};
    memory.add_options()                                                                            //
        ("max-used-mem", po::value<std::string>(), std::string(ResidentMemoryLimitHelp()).c_str())  //
        ("max-used-vmem", po::value<std::string>(), std::string(VirtualMemoryLimitHelp()).c_str())  //
        ("max-used-swap", po::value<std::string>(), std::string(SwapMemoryLimitHelp()).c_str());

    po::options_description all;
    all.add(general).add(trace).add(daemon).add(signals).add(timing).add(memory);
    return all;
}

// Where the command begins: the index after -e (or --exec), or none. An option's value that happens
// to read "-e" is skipped with its option.
std::optional<std::size_t> FindExec(const po::options_description& described,
                                    const std::vector<std::string>& arguments) {
    // For --n-restart 3 -e /bin/app -v the walk passes over the value 3 and returns index 3, that
    // of /bin/app; the -v is never looked at.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-e" || argument == "--exec") {
            return i + 1;
        }
        const bool isLong = argument.rfind("--", 0) == 0;
        if (!isLong && (argument.size() != 2 || argument[0] != '-')) {
            continue;  // a value, or a short option with its value attached
        }
        if (isLong && argument.find('=') != std::string::npos) {
            continue;
        }
        // Boost stores a short name with its dash, so -p is looked up whole while --pid-file loses
        // its dashes. The false asks for exact names.
        const po::option_description* option =
            described.find_nothrow(isLong ? argument.substr(2) : argument, false);
        // Only an option that takes a value swallows the next argument: --pid-file -e names a
        // file, while in --daemonize -e the command begins.
        if (option != nullptr && option->semantic()->max_tokens() > 0) {
            ++i;
        }
    }
    return std::nullopt;
}

// Converts one option with parse if it was given, otherwise leaves into as it was. The option's
// name is put in front of the parser's message, as the parser is handed only the text.
template <class T>
void Take(const po::variables_map& values, const char* name, T& into, T (*parse)(std::string_view)) {
    if (values.count(name) != 0) {
        try {
            into = parse(values[name].as<std::string>());
        } catch (const std::invalid_argument& error) {
            throw std::invalid_argument(std::string("--") + name + ": " + error.what());
        }
    }
}

// Reads an option as a number within both bounds. The option must be present, so callers test
// count first.
std::uint64_t Number(const po::variables_map& values, const char* name, std::uint64_t minimum,
                     std::uint64_t maximum, std::string_view wrong = {}) {
    const std::string& text = values[name].as<std::string>();
    // A text that ParseNumber refuses and a value below the minimum both fall through to the same
    // message, so the catch stays empty. On Linux, --shutdown-signal 0 gives "'0' is not a number
    // from 1 to 64" after the option's name.
    try {
        const std::uint64_t value = ParseNumber(text, maximum);
        if (value >= minimum) {
            return value;
        }
    } catch (const std::invalid_argument&) {
    }
    if (!wrong.empty()) {
        throw std::invalid_argument(std::string(wrong) + " '" + text + "'");
    }
    throw std::invalid_argument(std::string("--") + name + ": '" + text + "' is not a number from " +
                                std::to_string(minimum) + " to " + std::to_string(maximum));
}

// NSIG is one past the highest signal, and 0 is left out because kill treats it as a mere
// existence test.
int Signal(const po::variables_map& values, const char* name) {
    return static_cast<int>(Number(values, name, 1, NSIG - 1));
}

// The words are matched exactly, so "none" in lower case is refused; Take adds the option name to
// the message.
FailedKillAction ParseFailedKill(std::string_view text) {
    if (text == "NONE") {
        return FailedKillAction::None;
    }
    if (text == "REBOOT") {
        return FailedKillAction::Reboot;
    }
    if (text == "EXIT") {
        return FailedKillAction::Exit;
    }
    throw std::invalid_argument("'" + std::string(text) + "' is not one of NONE, REBOOT, EXIT");
}

// Take accepts only a function of one argument, so this wrapper fixes the second argument of
// ParseMemoryLimit for the virtual limit.
MemoryLimit ParseVirtualLimit(std::string_view text) {
    return ParseMemoryLimit(text, true);
}

MemoryLimit ParseLimit(std::string_view text) {
    return ParseMemoryLimit(text);
}

}  // namespace

// The order of the checks decides which error is reported: Boost's syntax errors first, then the
// values, then a missing pid file, and a missing command last.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    const po::options_description described = Describe();
    const std::optional<std::size_t> exec = FindExec(described, arguments);
    // exec is the index after -e, so one less leaves -e itself out: with exec at 3, own holds
    // arguments 0 and 1.
    const std::vector<std::string> own(
        arguments.begin(),
        exec ? arguments.begin() + static_cast<std::ptrdiff_t>(*exec - 1) : arguments.end());
    po::variables_map values;
    try {
        po::store(po::command_line_parser(own).options(described).run(), values);
    } catch (const po::error& error) {
        throw std::invalid_argument(error.what());
    }

    CommandLine result;
    // Help and version return before the remaining checks, so they work without -e; help wins when
    // both are given.
    if (values.count("help") != 0) {
        result.action = CommandLine::Action::Help;
        return result;
    }
    if (values.count("version") != 0) {
        result.action = CommandLine::Action::Version;
        return result;
    }

    Options& o = result.options;
    if (values.count("trace-level") != 0) {
        o.traceLevel = static_cast<std::uint32_t>(Number(values, "trace-level", 0, 1000, WrongTraceLevel()));
    }
    if (values.count("trace-file") != 0) {
        o.traceFile = values["trace-file"].as<std::string>();
    }
    Take(values, "trace-max-file-size", o.traceMaxFileSize, &ParseFileSize);
    if (values.count("trace-max-file-count") != 0) {
        o.traceMaxFileCount = static_cast<std::uint32_t>(
            Number(values, "trace-max-file-count", 1, 1000, WrongTraceMaxFileCount()));
    }
    Take(values, "failed-kill", o.failedKill, &ParseFailedKill);
    if (values.count("wdsock") != 0) {
        o.socketPath = values["wdsock"].as<std::string>();
    }
    // Tested even when --wdsock is absent, so the default path has to pass too.
    if (o.socketPath.empty() || o.socketPath.size() > watchdog::kMaxAddressLength) {
        throw std::invalid_argument(Format(WrongSocketAddress(), o.socketPath));
    }
    if (values.count("shutdown-signal") != 0) {
        o.shutdownSignal = Signal(values, "shutdown-signal");
    }
    if (values.count("headshot-signal") != 0) {
        o.headshotSignal = Signal(values, "headshot-signal");
    }
    if (values.count("umask") != 0) {
        // The bound is octal, so the mask can reach 511 and covers permission bits only.
        o.umask = static_cast<mode_t>(Number(values, "umask", 0, 0777));
    }
    if (values.count("pid-file") != 0) {
        o.pidFile = values["pid-file"].as<std::string>();
    }
    if (values.count("n-restart") != 0) {
        o.restarts = static_cast<std::uint32_t>(Number(values, "n-restart", 0, 1000000));
    }
    // Take deduces its type from both the field and the parser, so a field whose type differs from
    // the parser's result does not compile.
    Take(values, "pong-timeout", o.pongTimeout, &ParseDuration);
    Take(values, "activity-timeout", o.activityTimeout, &ParseDuration);
    Take(values, "startup-timeout", o.startupTimeout, &ParseDuration);
    Take(values, "register-timeout", o.registerTimeout, &ParseDuration);
    Take(values, "master-timeout", o.connectTimeout, &ParseDuration);
    Take(values, "timeout-after-shutdown-signal", o.shutdownTimeout, &ParseDuration);
    Take(values, "timeout-after-headshot-signal", o.headshotTimeout, &ParseDuration);
    Take(values, "timeout-after-kill-signal", o.killTimeout, &ParseDuration);
    Take(values, "max-used-mem", o.residentLimit, &ParseLimit);
    Take(values, "max-used-vmem", o.virtualLimit, &ParseVirtualLimit);
    Take(values, "max-used-swap", o.swapLimit, &ParseLimit);
    o.daemonize = values.count("daemonize") != 0;
    if (o.daemonize && o.pidFile.empty()) {
        throw std::invalid_argument(std::string(DaemonizeWithoutPidFile()));
    }
    if (!exec) {
        throw std::invalid_argument(std::string(ExecParameterMissing()));
    }
    // Everything after -e is taken over verbatim, even words that look like options of this
    // server.
    o.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(*exec), arguments.end());
    // A trailing -e gives an index equal to the argument count, which assign turns into an empty
    // command; an empty program name is refused as well.
    if (o.command.empty() || o.command.front().empty()) {
        throw std::invalid_argument(std::string(RequiredParameter()));
    }
    return result;
}

std::string HelpText() {
    std::ostringstream text;
    // The usage line puts -e last, since everything after it belongs to the program.
    text << "Usage: wdserver [options] -e <program> [arguments...]\n" << Describe();
    return text.str();
}

}  // namespace wdserver
