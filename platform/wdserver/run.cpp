/*
 * Takes the server from its command line to its exit status. RunWatchdogServer parses, sets the
 * umask and signals, opens the trace and, if asked, becomes a daemon; Serve then claims the pid
 * file and runs the Server. The order matters: errors before the trace is open can only go to
 * standard error, and the pid file must be claimed by the process that goes on to serve. A
 * StartReport carries the outcome of the start to whoever waits for it.
 */
#include "platform/wdserver/run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "component/watchdog/source/common/exception.h"
#include "component/watchdog/source/common/texts.h"
#include "platform/wdserver/daemon.h"
#include "platform/wdserver/options.h"
#include "platform/wdserver/pid_file.h"
#include "platform/wdserver/server.h"
#include "platform/wdserver/trace.h"
#include "platform/wdserver/trace_file.h"
#include "version/product_version.h"

namespace wdserver {
namespace {

using namespace watchdog::texts;

constexpr int kStarted = 0;
constexpr int kFailed = 1;
constexpr int kAlreadyRunning = 2;

// The text of the exception being handled.
std::string FailureText() {
    // Call this only inside a handler: a bare throw with no current exception ends the program.
    // Once the inner handlers are left, the caller's exception is current again, so the last call
    // can still examine it.
    try {
        throw;
    } catch (const std::exception& error) {
        if (dynamic_cast<const boost::exception*>(&error) == nullptr) {
            return error.what();
        }
    } catch (const std::string& text) {
        return text;
    } catch (...) {
    }
    return watchdog::CurrentExceptionText();
}

// Blocks the server's signals before anything else can run, and lets a closed peer end a write only.
void PrepareSignals() {
    // The same set the Server hands to signalfd. A signal left unblocked would take its default
    // action instead of being read there.
    const sigset_t signals = ServerSignals();
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

// Claims the pid file, listens, starts the command and then serves; the report goes out once the
// start is decided: the service is up, or it did not come up.
int Serve(ozu::ITracer* tracer, const Options& options, StartReport& report) {
    // Guards the release: a start that found the file taken or failed to claim it must not touch
    // it.
    bool claimed = false;
    try {
        if (!options.pidFile.empty()) {
            pid_t owner = -1;
            if (ClaimPidFile(options.pidFile, tracer, owner) == PidFileClaim::Taken) {
                report.Send(tracer, kAlreadyRunning, watchdog::Format(SameApplicationExists(), owner));
                return kAlreadyRunning;
            }
            claimed = true;
        }
        int status = kFailed;
        {
            // The inner scope destroys the server, and with it the socket file, before the pid
            // file is released. On an exception, unwinding keeps the same order.
            Server server(tracer, std::make_shared<watchdog::System>(), options);
            server.Listen();
            server.StartService();
            status = server.Run([&](int code, const std::string& reason) {
                report.Send(tracer, code == 0 ? kStarted : kFailed, reason);
            });
        }
        if (claimed) {
            ReleasePidFile(options.pidFile, tracer);
        }
        Trace(tracer, ozu::eTraceInfo, ServerTerminated());
        return status;
    } catch (...) {
        const std::string text = FailureText();
        Trace(tracer, ozu::eTraceError, "%1%", text);
        if (claimed) {
            ReleasePidFile(options.pidFile, tracer);
        }
        report.Send(tracer, kFailed, text);
        return kFailed;
    }
}

}  // namespace

int RunWatchdogServer(int argc, char** argv) {
    CommandLine line;
    try {
        line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "wdserver: %s\nTry 'wdserver --help'.\n", error.what());
        return kFailed;
    }
    if (line.action == CommandLine::Action::Help) {
        std::printf("%s", HelpText().c_str());
        return 0;
    }
    if (line.action == CommandLine::Action::Version) {
        std::printf("%s\n%s\n",
                    watchdog::Format(ServerVersion(), qel::version::kMajor, qel::version::kMinor).c_str(),
                    watchdog::Format(BuildVersion(), qel::version::kText).c_str());
        return 0;
    }

    const Options& options = line.options;
    // Set before the trace is opened, so that a trace file made there already gets its permissions
    // from this mask.
    if (options.umask) {
        ::umask(*options.umask);
    }
    PrepareSignals();
    ozu::objptr_t<ozu::ITracer> tracer;
    try {
        tracer = OpenTrace(options);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "wdserver: %s\n", error.what());
        return kFailed;
    }
    try {
        // Starts as a failure, so that a first process whose status was never set does not report
        // success.
        int firstProcessStatus = kFailed;
        std::optional<StartReport> report = options.daemonize ? Daemonize(tracer.get(), firstProcessStatus)
                                                              : std::optional<StartReport>(std::in_place);
        // No report means that this process is not the one to serve; it only passes on the status.
        if (!report) {
            return firstProcessStatus;
        }
        // The id is taken after Daemonize, so it is that of the serving process.
        Trace(tracer.get(), ozu::eTraceInfo, WatchdogStarted(), ::getpid());
        return Serve(tracer.get(), options, *report);
    } catch (const std::system_error& error) {
        Trace(tracer.get(), ozu::eTraceError, "%1%", error.what());
        std::fprintf(stderr, "wdserver: %s\n", error.what());
        return kFailed;
    }
}

}  // namespace wdserver
