#pragma once
// `launcher --stop`: ends the product by a SIGTERM to its watchdog server and waits, without a limit,
// until that process has gone. Made, called once and destroyed by Launcher::Run on the launcher's
// thread.

namespace qel::supervisor {

class Launcher;
class Arguments;

class StopCommand {
public:
    StopCommand(Launcher& launcher, const Arguments& arguments)
        : m_launcher(launcher), m_arguments(arguments) {}

    // 0 once the running product has ended, 2 when it was not running. Throws std::system_error
    // when the signal or a probe of the process fails for another reason than its absence, and what
    // the running check throws.
    int operator()();

private:
    Launcher& m_launcher;
    const Arguments& m_arguments;
};

}  // namespace qel::supervisor
