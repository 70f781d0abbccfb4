#pragma once
// For the sandbox tests that drive the installed service through its control socket with a small client
// program of their own: the client installed at the path of a program that admission knows (peers are
// told apart by their executable), run as a user of the test's choice, and the service started and
// stopped. A client answers one "name=value" line per value it reports. One thread.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vorn_test {

// What one run of a client printed, and how it ended.
struct ClientAnswer {
    int status = -1;  // the exit status, -1 when it did not exit
    std::string text;
    std::multimap<std::string, std::string> values;

    // The first value of the name, "<none>" when there is none.
    std::string operator[](const std::string& name) const;
    std::vector<std::string> All(const std::string& name) const;
};

// A root-owned copy of program at path, mode 0755, its folders made.
void InstallProgram(const char* program, const std::string& path);

// Runs program as user (root when null) with the arguments and reads what it printed; a failure is
// expected to end with status 0.
ClientAnswer RunClient(const char* program, const char* user, std::vector<std::string> arguments);

// The installed service, run without the watchdog, its output in a log file of its own.
class SandboxService {
public:
    SandboxService(std::string program, std::string log)
        : m_program(std::move(program)), m_log(std::move(log)) {}
    ~SandboxService() { Stop(); }
    SandboxService(const SandboxService&) = delete;
    SandboxService& operator=(const SandboxService&) = delete;

    // Starts it and waits until it is ready; a fatal failure when it ends or does not get ready.
    void Start();
    // Stops it with SIGTERM, expecting a clean end; nothing when it is not running.
    void Stop();

private:
    const std::string m_program;
    const std::string m_log;
    pid_t m_pid = -1;
};

}  // namespace vorn_test
