/*
 * Turns the calling process into a background daemon by forking twice and carries the result of
 * its start back through a pipe. Daemonize returns in two processes: the first gets no report,
 * only the exit code that AwaitReport read, and the daemon gets the StartReport holding the write
 * end. The first process reads until the pipe closes, so the daemon has to call Send, or end,
 * before that process can go on. Without a pipe, Send prints the text to standard error.
 */
#include "platform/wdserver/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "component/watchdog/source/common/texts.h"
#include "platform/wdserver/trace.h"

namespace wdserver {
namespace {

using namespace watchdog::texts;
using ozu::filesystem::UniqueFd;

// Send cuts code and text to this many bytes together, so at most 4095 bytes of text travel;
// AwaitReport stops reading once it holds more.
constexpr std::size_t kMaxReportText = 4096;

[[noreturn]] void ThrowErrno(const char* call) {
    throw std::system_error(errno, std::system_category(), watchdog::Format(SyscallFailed(), call));
}

// The first process: the daemon's code, after its text went to standard error.
int AwaitReport(ozu::ITracer* tracer, int pipe) {
    Trace(tracer, ozu::eTraceDebug, WaitingDaemonizationCode());
    std::string report;
    for (;;) {
        // The daemon's own timeouts bound its start; its end closes the pipe.
        pollfd entry{pipe, POLLIN, 0};
        const int ready = ::poll(&entry, 1, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            Trace(tracer, ozu::eTraceError, CannotReadDaemonizationCode());
            std::fprintf(stderr, "wdserver: %s\n", std::string(CannotReadDaemonizationCode()).c_str());
            return 1;
        }
        char chunk[512];
        const ssize_t length = ::read(pipe, chunk, sizeof chunk);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        // End of file is the normal way out; a read error also ends the loop and leaves what came
        // so far to be judged.
        if (length <= 0) {
            break;
        }
        report.append(chunk, static_cast<std::size_t>(length));
        if (report.size() > kMaxReportText) {
            break;
        }
    }
    if (report.empty()) {
        Trace(tracer, ozu::eTraceError, CannotReadDaemonizationCode());
        std::fprintf(stderr, "wdserver: %s\n", std::string(CannotReadDaemonizationCode()).c_str());
        return 1;
    }
    // The first byte is the code, read unsigned so that 200 does not turn into -56; the rest is
    // the text.
    const int code = static_cast<unsigned char>(report[0]);
    Trace(tracer, ozu::eTraceDebug, DaemonizationCodeRead(), code);
    if (report.size() > 1) {
        std::fprintf(stderr, "wdserver: %s\n", report.c_str() + 1);
    }
    return code;
}

void RedirectStandardStreams(ozu::ITracer* tracer) {
    UniqueFd null(::open("/dev/null", O_RDWR));
    if (!null.IsOpen() || ::dup2(null.Get(), STDIN_FILENO) < 0 || ::dup2(null.Get(), STDOUT_FILENO) < 0 ||
        ::dup2(null.Get(), STDERR_FILENO) < 0) {
        ThrowErrno("dup2");
    }
    // Opened on a free standard number, it stays there as that stream.
    if (null.Get() <= STDERR_FILENO) {
        null.Release();
    }
    Trace(tracer, ozu::eTraceDebug, StreamsRedirected(), "/dev/null");
}

}  // namespace

void StartReport::Send(ozu::ITracer* tracer, int code, const std::string& text) {
    if (m_sent) {
        return;
    }
    m_sent = true;
    if (!m_pipe.IsOpen()) {
        if (!text.empty()) {
            std::fprintf(stderr, "wdserver: %s\n", text.c_str());
        }
        return;
    }
    Trace(tracer, ozu::eTraceDebug, WritingDaemonizationCode(), code);
    const std::string report = static_cast<char>(code) + text.substr(0, kMaxReportText - 1);
    if (::write(m_pipe.Get(), report.data(), report.size()) == static_cast<ssize_t>(report.size())) {
        Trace(tracer, ozu::eTraceDebug, DaemonizationCodeWritten(), code);
    } else {
        Trace(tracer, ozu::eTraceError, CannotWriteGrandChildCode(), code);
    }
    // Closing gives AwaitReport its end of file; it keeps reading until then even after a complete
    // report.
    m_pipe.Reset();
}

std::optional<StartReport> Daemonize(ozu::ITracer* tracer, int& firstProcessStatus) {
    Trace(tracer, ozu::eTraceDebug, Daemonizing(), ::getpid());
    ozu::filesystem::PipeEnds report;
    if (ozu::filesystem::OpenPipe(report, O_CLOEXEC) != 0) {
        ThrowErrno("pipe");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ThrowErrno("fork");
    }
    if (child > 0) {
        // The first process must drop its own write end, or its read would never end if the daemon
        // died silently.
        report.write.Reset();
        Trace(tracer, ozu::eTraceDebug, ChildCreated(), child);
        // The middle process exits right after its fork, so this wait is short and leaves no
        // zombie.
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        firstProcessStatus = AwaitReport(tracer, report.read.Get());
        return std::nullopt;
    }

    report.read.Reset();
    if (::setsid() < 0) {
        ThrowErrno("setsid");
    }
    // The daemon is no session leader, as setsid made the middle process that, so opening a
    // terminal cannot give it a controlling one.
    const pid_t daemon = ::fork();
    if (daemon < 0) {
        ThrowErrno("fork");
    }
    if (daemon > 0) {
        Trace(tracer, ozu::eTraceDebug, GrandChildCreated(), daemon);
        Trace(tracer, ozu::eTraceDebug, ChildExiting());
        ::_exit(0);
    }
    // Relative paths used from here on start at the root directory.
    if (::chdir("/") != 0) {
        Trace(tracer, ozu::eTraceError, CannotChangeDirectory(), "/");
        ThrowErrno("chdir");
    }
    Trace(tracer, ozu::eTraceDebug, DirectoryChanged(), "/");
    RedirectStandardStreams(tracer);
    return std::optional<StartReport>(std::in_place, report.write.Release());
}

}  // namespace wdserver
