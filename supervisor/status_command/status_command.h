#pragma once
// `launcher --status`: whether the product runs, as the exit code. Made, called once and destroyed by
// Launcher::Run on the launcher's thread.

namespace qel::supervisor {

class Launcher;
class Arguments;

class StatusCommand {
public:
    StatusCommand(Launcher& launcher, const Arguments& arguments)
        : m_launcher(launcher), m_arguments(arguments) {}

    // 0 when the watchdog server of install-current runs, 3 when it does not. Throws what the running
    // check throws.
    int operator()();

private:
    Launcher& m_launcher;
    const Arguments& m_arguments;
};

}  // namespace qel::supervisor
