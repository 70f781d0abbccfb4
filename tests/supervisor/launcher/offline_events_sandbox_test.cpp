// The launcher's offline event files in the product's offline-events folder, named by a fixed clock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "qel_common/types/enum_names.h"
#include "supervisor/launcher/launcher.h"
#include "tests/supervisor/utils/log_capture.h"
#include "tests/supervisor/utils/scratch_folder.h"
#include "version/product_version.h"

namespace qel::supervisor {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using types::AdditionalName;
using Event = types::EventName;

// The version expected wherever the launcher fills in PatchVersion by itself.
const std::string kVersion = qel::version::kText;

// Works in the product's real offline-events folder, which must exist, and empties it before and
// after each test. The clock is a process-wide setting, so the fixture puts the earlier one back.
class OfflineEventsTest : public ::testing::Test {
protected:
    // SetEventClock returns the clock it replaces, which is kept for the destructor.
    OfflineEventsTest() : m_clock(SetEventClock(&FixedClock)) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        Clear();
    }
    ~OfflineEventsTest() override {
        SetEventClock(m_clock);
        Clear();
    }

    // These seconds are 2021-03-04T05:06:07 in UTC. The nanoseconds are cut to microseconds, so
    // 123456789 becomes ".123456" in the file names.
    static timespec FixedClock() noexcept { return {1614834367, 123456789}; }
    static Path Folder() { return ProductPaths().OfflineEventsDir(); }
    static Path File(const std::string& name) { return Folder() / name; }
    static void Clear() {
        // Removes a link itself and not what it leads to, and does not descend into folders.
        for (const auto& entry : fs::directory_iterator(Folder().string()))
            fs::remove(entry.path());
    }
    // The one event file there is: its name and content.
    static std::pair<std::string, std::string> TheFile() {
        std::vector<fs::path> files(fs::directory_iterator(Folder().string()), {});
        EXPECT_EQ(files.size(), 1u);
        // EXPECT_EQ lets the test run on, so the size is looked at again before files[0] is used.
        if (files.size() != 1)
            return {};
        return {files[0].filename().string(), Content(Path(files[0].string()))};
    }
    // Comes from the real clock, because the Date field does not follow the fixed clock that names
    // the file.
    static std::string Date() { return std::to_string(std::time(nullptr)); }

    const Launcher m_launcher{Launcher::Output::Inherited};

private:
    EventClock m_clock;
};

TEST_F(OfflineEventsTest, AnEventIsAFileOfItsFieldsInOrderReadableOnlyOnceComplete) {
    LogCapture log;
    // The second may change while the event is written, so the time is taken on both sides and
    // either is accepted.
    const std::string before = Date();
    m_launcher.SendEvent(ProductPaths(), Event::PatchInstalled, {{AdditionalName::FileName, ""}});
    const std::string after = Date();
    const auto [name, content] = TheFile();
    EXPECT_EQ(name, "2021-03-04T05:06:07.123456.PatchInstalled");
    // The 5 skips "Date=" itself, and the length comes from a time of the same number of digits.
    const std::string date = content.substr(content.find("Date=") + 5, before.size());
    EXPECT_TRUE(date == before || date == after) << content;
    const std::string expected = "EventType=PatchInstalled\nDangerLevel=Informational\nDate=" + date +
                                 "\nFileName=\nPatchVersion=" + kVersion + "\n";
    EXPECT_EQ(content, expected);
    struct stat status = {};
    // Uses lstat, so a link in place of the file would fail the regular file check.
    ASSERT_EQ(::lstat(File(name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Only the owner may read the finished file, and nobody has a write bit.
    EXPECT_EQ(status.st_mode & 07777, 0400);
    // Holds only when the tests run as root.
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(log.Text(), LogCapture::Prefix() + "Event " + expected + " has written to \"" +
                              File(name).string() + "\"\n");
}

TEST_F(OfflineEventsTest, TheFieldsAreOrderedByNameValueAndTheFirstOfANameCounts) {
    const struct {
        Event::Type event;
        AdditionalEventFields fields;
        std::string level;
        std::string fieldLines;
    } cases[] = {
        {Event::OSRebootRequired,
         {{AdditionalName::PatchVersion, "9.9.9.9"}, {AdditionalName::FileName, ""}},
         "Informational",
         "FileName=\nPatchVersion=" + kVersion + "\n"},
        {Event::PatchRollbackCompleted,
         {{AdditionalName::PatchVersion, "2.0.0.0"}},
         "Informational",
         "PatchVersion=2.0.0.0\n"},
        {Event::ProgramRestartRequired,
         {{AdditionalName::RestartCommand, "service vorn restart"}},
         "Informational",
         "PatchVersion=" + kVersion + "\nRestartCommand=service vorn restart\n"},
        {Event::PatchInstallError,
         {{AdditionalName::PatchVersion, "2.0.0.0"},
          {AdditionalName::Reason, "first"},
          {AdditionalName::Reason, "second"}},
         "Error",
         "Reason=first\nPatchVersion=2.0.0.0\n"},
        {Event::KernelModuleBuildFailed,
         {{AdditionalName::LogPath, "/var/log/orvanel/vorn/prepare_module.log"},
          {AdditionalName::Reason, "why"}},
         "Error",
         "Reason=why\nLogPath=/var/log/orvanel/vorn/prepare_module.log\n"},
        {Event::IntegrityCheckFailed, {}, "Error", ""},
    };
    for (const auto& item : cases) {
        const std::string name = types::ToString(item.event);
        SCOPED_TRACE(name);
        LogCapture log;
        m_launcher.SendEvent(ProductPaths(), item.event, item.fields);
        const auto [file, content] = TheFile();
        EXPECT_EQ(file, "2021-03-04T05:06:07.123456." + name);
        const std::string head = "EventType=" + name + "\nDangerLevel=" + item.level + "\nDate=";
        ASSERT_TRUE(content.starts_with(head)) << content;
        // The search starts behind the head, so it finds the break that ends the Date line; what
        // follows is the field lines alone. The date itself is not compared here.
        EXPECT_EQ(content.substr(content.find('\n', head.size()) + 1), item.fieldLines);
        // TheFile expects a single file, so each case has to clear away its own.
        Clear();
    }
}

TEST_F(OfflineEventsTest, ATakenNameMovesToTheNextMicrosecondAndNoLinkIsFollowed) {
    // Occupies the name the fixed clock gives first.
    const Path taken = File("2021-03-04T05:06:07.123456.PatchInstallStarted");
    // Occupies the next name with a link to nothing. Following it would create the file "planted"
    // in the other folder, so the event has to move on to .123458.
    const Path link = File("2021-03-04T05:06:07.123457.PatchInstallStarted");
    const ScratchFolder elsewhere;
    std::ofstream(taken.string()) << "another event";
    fs::create_symlink((elsewhere / "planted").string(), link.string());
    LogCapture log;
    m_launcher.SendEvent(ProductPaths(), Event::PatchInstallStarted, {{AdditionalName::FileName, ""}});
    // The file that held the name must not be overwritten or added to.
    EXPECT_EQ(Content(taken), "another event");
    EXPECT_TRUE(fs::is_symlink(link.string()));
    EXPECT_FALSE(fs::exists((elsewhere / "planted").string()));
    const std::string written = Content(File("2021-03-04T05:06:07.123458.PatchInstallStarted"));
    EXPECT_TRUE(written.starts_with("EventType=PatchInstallStarted\n")) << written;
}

TEST_F(OfflineEventsTest, WithoutTheFolderNothingIsWritten) {
    // No folder exists for this product name, and sending an event does not make one.
    const ProductPaths missing("nothing");
    const std::string path =
        (missing.OfflineEventsDir() / "2021-03-04T05:06:07.123456.PatchInstallError").string();
    LogCapture log;
    try {
        // The products are served in order and the first failure ends the call. The third is the
        // same product as the first, so an event for it would show as a second file.
        m_launcher.SendEvents({ProductPaths(), missing, ProductPaths()}, Event::PatchInstallError,
                              {{AdditionalName::PatchVersion, "2.0.0.0"}});
        ADD_FAILURE() << "no failure";
    } catch (const std::system_error& error) {
        // The system's own error code is kept, so a caller can tell a missing folder from other
        // failures.
        EXPECT_EQ(error.code(), std::error_code(ENOENT, std::system_category()));
        EXPECT_TRUE(std::string(error.what()).starts_with("Can't create \"" + path + "\"")) << error.what();
    }
    // The first product has its event, the third none.
    EXPECT_EQ(log.Text().find("has written to"), log.Text().rfind("has written to"));
    // Also checks through TheFile that the folder holds just one event.
    EXPECT_EQ(TheFile().first, "2021-03-04T05:06:07.123456.PatchInstallError");
}

TEST_F(OfflineEventsTest, OnlyTheLaunchersOwnEventsAreSent) {
    // An event outside the launcher's own set is refused with invalid_argument, and the next check
    // shows that no file is left behind.
    EXPECT_THROW(m_launcher.SendEvent(ProductPaths(), Event::ApplicationStarted, {}), std::invalid_argument);
    EXPECT_TRUE(fs::is_empty(Folder().string()));
}

}  // namespace
}  // namespace qel::supervisor
