/*
 * Feeds SelectCommand a table of launcher command lines and checks the name of the command it
 * picks, covering no option, a shortened option and several options at once.
 */
#include "supervisor/commands/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/launcher/arguments.h"

namespace qel::supervisor {
namespace {

TEST(CommandsTest, TheFirstCommandAskedForRuns) {
    // Word order does not settle a conflict: --stop before --status gives status, and --uninstall
    // before --install gives install.
    const struct {
        std::vector<std::string> words;
        std::string command;
    } cases[] = {
        {{}, "start"},
        {{"word"}, "start"},
        {{"--start"}, "start"},
        {{"--help", "--stop"}, "help"},
        {{"--stop", "--status"}, "status"},
        {{"--status", "--install", "20240301"}, "status"},
        {{"--uninstall", "--install", "20240301"}, "install"},
        {{"--unin"}, "uninstall"},
        {{"--stop", "--unin"}, "stop"},
    };
    for (const auto& item : cases) {
        std::vector<std::string> words = item.words;
        // The table leaves out the program name, which goes first as in argv.
        words.insert(words.begin(), "launcher");
        const Arguments arguments(words);
        EXPECT_EQ(SelectCommand(arguments).name, item.command) << arguments.CommandLine();
    }
}

}  // namespace
}  // namespace qel::supervisor
