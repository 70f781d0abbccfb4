// The launcher: one command a run (start when the command line asks for nothing else), its exit
// code the process's. Everything it does goes to the launcher log; the last line of a run is its
// exit banner.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "qel_common/tools/exception_text/exception_text.h"
#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"

int main(int argc, char** argv) {
    using namespace qel::supervisor;
    int exitCode = 1;
    ::umask(077);
    try {
        Launcher launcher;
        exitCode = launcher.Run(std::vector<std::string>(argv, argv + argc));
    } catch (...) {
        Log(qel::tools::CurrentExceptionText());
    }
    LogBanner(Format("exit(%1%)", exitCode), '<');
    return exitCode;
}
