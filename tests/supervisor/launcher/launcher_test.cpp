// The launcher object's console and its choice of the interface language.

#include "supervisor/launcher/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "tests/supervisor/utils/log_capture.h"

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;

// Sets an environment variable for one test, and puts back what was there.
class ScopedVariable {
public:
    // The name is kept as a pointer and not copied, so it must outlive the object; the tests pass
    // literals. A null value removes the variable for the time being.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        // The old value is copied before the change, because setenv may invalidate the text getenv
        // points to.
        if (const char* old = std::getenv(name))
            m_old = old;
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // An empty m_old means the variable was not set before, so it is removed again and not set to
    // an empty text.
    ~ScopedVariable() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(LauncherTest, TheConsoleIsTheOutputTheLauncherWasStartedWith) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // Keeps the real standard output reachable while the pipe takes its place.
    const int standardOutput = ::dup(STDOUT_FILENO);
    ASSERT_EQ(::dup2(pipe[1], STDOUT_FILENO), STDOUT_FILENO);
    ::close(pipe[1]);
    // Built while descriptor 1 is the pipe. The optional lets the test destroy the launcher
    // halfway through.
    std::optional<Launcher> launcher(std::in_place, Launcher::Output::Inherited);
    // Putting the real output back also closes descriptor 1's hold on the pipe, so only the
    // launcher's own copy can still write to it.
    ASSERT_EQ(::dup2(standardOutput, STDOUT_FILENO), STDOUT_FILENO);
    ::close(standardOutput);

    // Standard output has moved on; the console copy still reaches the pipe, and goes with the
    // launcher object, which leaves the pipe without a writer.
    launcher->consoleOut << "to the console";
    // Must come before the reads: it flushes the stream and closes the last write end.
    launcher.reset();
    std::string received(64, '\0');
    // The buffer is cut to what arrived, 14 of its 64 bytes.
    received.resize(static_cast<std::size_t>(::read(pipe[0], received.data(), received.size())));
    EXPECT_EQ(received, "to the console");
    char more = 0;
    // A result of 0 is end of file, which a pipe gives only when no write end is open. With one
    // left over, this read would block.
    EXPECT_EQ(::read(pipe[0], &more, 1), 0);
    ::close(pipe[0]);
}

TEST(LauncherTest, CloseOnExecIsAddedToTheFlags) {
    const int descriptor = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(descriptor, 0);
    SetCloseOnExec(descriptor);
    // Masked, so that other descriptor flags do not affect the comparison.
    EXPECT_EQ(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(descriptor);
    try {
        // The number no longer names an open file, so fcntl fails with EBADF and the error must
        // reach the caller.
        SetCloseOnExec(descriptor);
        ADD_FAILURE() << "a closed descriptor";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EBADF);
        EXPECT_TRUE(std::string(error.what()).starts_with("fcntl syscall failed")) << error.what();
    }
}

TEST(LauncherTest, ALocaleOrLanguageThatCannotBeSetIsLoggedOnly) {
    const Launcher launcher(Launcher::Output::Inherited);
    const PatchPaths tree("vorn", "/tree");
    const std::string directory = "\"/tree/opt/orvanel/vorn/shared/loc/\"";
    // The steps log as they go, so the lines show how far each case got: an unknown locale stops
    // before the folder is named, while "C.UTF-8" passes that step and fails on the language.
    const struct {
        const char* lang;
        Strings lines;
    } cases[] = {
        {"xx_NO.SUCH-LOCALE",
         {"Env LANG: xx_NO.SUCH-LOCALE", "Setting 'xx_NO.SUCH-LOCALE' localization ...",
          "Can't set locale 'xx_NO.SUCH-LOCALE'. Reason: 0x8000004b (Unspecified error)"}},
        // The locale exists, but names no interface language.
        {"C.UTF-8",
         {"Env LANG: C.UTF-8", "Setting 'C.UTF-8' localization ...", "Loc directory: " + directory,
          "Can't set localization 'C.UTF-8'. Reason: 0x80000046 (Invalid argument)"}},
    };
    // LC_ALL outranks LANG when a locale is chosen, so a value from the environment could hide the
    // one under test.
    const ScopedVariable allCategories("LC_ALL", nullptr);
    for (const auto& item : cases) {
        const ScopedVariable lang("LANG", item.lang);
        LogCapture log;
        launcher.SetupLocalization(tree);
        EXPECT_EQ(log.Lines(), item.lines) << item.lang;
    }
    const ScopedVariable lang("LANG", nullptr);
    LogCapture log;
    launcher.SetupLocalization(tree);
    ASSERT_FALSE(log.Lines().empty());
    // Without LANG there is no "Env LANG" line and the default is tried. What follows depends on
    // whether the machine has that locale, so only the first line is checked.
    EXPECT_EQ(log.Lines().front(), "Setting 'en_US.UTF-8' localization ...");
    // The locale belongs to the whole process, so it is set back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace qel::supervisor
