/*
 * Formats messages for the user: the public functions choose a console stream and the escape codes
 * around the text, and Write does the output for all of them.
 */
#include "supervisor/launcher/console.h"

#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kBold[] = "\x1b[1m";
constexpr char kRed[] = "\x1b[0;31m";
constexpr char kPlain[] = "\x1b[0m";

void Write(ConsoleStream& console, const char* before, const std::string& text, const char* after) {
    console << before << text << after << '\n';
    console.flush();
    // The launcher's console streams throw on a failed write, so the log gets the text only after
    // the console took it.
    Log(text);
}

}  // namespace

void Print(Launcher& launcher, const std::string& text) {
    Write(launcher.consoleOut, "", text, "");
}

void PrintBold(Launcher& launcher, const std::string& text) {
    Write(launcher.consoleOut, kBold, text, kPlain);
}

void PrintError(Launcher& launcher, const std::string& text) {
    Write(launcher.consoleErr, kRed, text, kPlain);
}

void PrintBlank(Launcher& launcher) {
    Print(launcher, "");
}

}  // namespace qel::supervisor
