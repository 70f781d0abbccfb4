#pragma once
// What a command says to the person who ran the launcher: each text goes to the console the launcher
// was started with, then into the launcher log as one line.

#include <string>

namespace qel::supervisor {

class Launcher;

// The text and a line break on the console's standard output, flushed; then the text as a log line.
void Print(Launcher& launcher, const std::string& text);
// The same, the text in bold on the console (ESC[1m ... ESC[0m) and plain in the log.
void PrintBold(Launcher& launcher, const std::string& text);
// The same on the console's standard error, in red (ESC[0;31m ... ESC[0m).
void PrintError(Launcher& launcher, const std::string& text);
// An empty line on the console's standard output and in the log.
void PrintBlank(Launcher& launcher);

}  // namespace qel::supervisor
