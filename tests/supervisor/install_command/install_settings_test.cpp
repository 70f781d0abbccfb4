/*
 * Calls three helpers of the install command directly, without running the launcher: the making of
 * random identifiers, the rewriting of product paths, and the logging of a file's content. The
 * path and file tests judge the log lines as well, so a LogCapture has to be alive before the call
 * and is read after it. Expected lines are compared as whole lists, so an extra or a repeated line
 * fails a test just as a lost one does.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "supervisor/install_command/install_command.h"
#include "tests/supervisor/utils/log_capture.h"
#include "tests/supervisor/utils/scratch_folder.h"

namespace qel::supervisor {
namespace {

TEST(RandomGuidTest, IdentifiersAreOfVersionFourAndVariantOneAndDiffer) {
    std::set<ozu::guid_t> seen;
    for (int i = 0; i < 64; ++i) {
        const ozu::guid_t guid = NewRandomGuid();
        const std::string text = ozu::GuidToString(guid);
        // The third group has to begin with 4, the version digit. The fourth begins with 8, 9, A
        // or B, because the variant sets its two highest bits to 10 and leaves the next two free.
        // Lower case digits fail the match.
        EXPECT_TRUE(std::regex_match(
            text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
            << text;
        seen.insert(guid);
    }
    // A set drops duplicates, so 64 entries after 64 draws mean that no identifier came twice.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(ReplaceProductPathTest, PathsBelowThePreviousProductsFoldersTakeTheNewWord) {
    const ProductPaths previous("old");
    const ProductPaths current;
    const struct {
        std::string value;
        std::optional<std::string> result;
    } cases[] = {
        {"/var/opt/orvanel/old/x", "/var/opt/orvanel/vorn/x"},
        {"/var/log/orvanel/old/old.log", "/var/log/orvanel/vorn/vorn.log"},
        {"/opt/orvanel/old/bin", "/opt/orvanel/vorn/bin"},
        // The folder itself, without its final "/", is not below it.
        {"/opt/orvanel/old", std::nullopt},
        {"/srv/old/x", std::nullopt},
        {"text", std::nullopt},
    };
    for (const auto& item : cases) {
        // A new capture for each case, so that the lines read below belong to this path and not to
        // an earlier one.
        LogCapture log;
        EXPECT_EQ(ReplaceProductPath(item.value, previous, "old", current), item.result) << item.value;
        const std::vector<std::string> lines = log.Lines();
        // A path left alone has to be silent: without a result, no line at all may be logged.
        if (item.result)
            EXPECT_EQ(lines,
                      std::vector<std::string>{"Path replaced: " + item.value + " -> " + *item.result});
        else
            EXPECT_TRUE(lines.empty()) << item.value;
    }
}

TEST(LogFileContentTest, TheLinesComeBetweenBannersWithCredentialsMasked) {
    const ScratchFolder folder;
    const Path file = folder.Write("exported_settings.ini", "[General]\nProxy=user:secret@host:3128\n");
    LogCapture log;
    LogFileContent(file);
    // A file that cannot be read is no error here: both banners still come, with nothing between
    // them.
    LogFileContent(folder / "missing");
    const std::string begin = "Begin content of \"" + file.string() + "\"";
    const std::string end = "End content of \"" + file.string() + "\"";
    const auto banner = [](const std::string& text) {
        // The halves are cut by integer division: a text of 40 characters gets 19 signs on each
        // side and a line of 80, one of 41 gets 18 and a line of 79.
        const std::string run((78 - text.size()) / 2, '=');
        return run + " " + text + " " + run;
    };
    const std::string missing = (folder / "missing").string();
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{banner(begin), "[General]", "Proxy=user:***@host:3128", banner(end),
                                        banner("Begin content of \"" + missing + "\""),
                                        banner("End content of \"" + missing + "\"")}));
}

}  // namespace
}  // namespace qel::supervisor
