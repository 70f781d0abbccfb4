// The questions about installed version trees, on trees made in a scratch folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <boost/property_tree/exceptions.hpp>

#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "supervisor/launcher/launcher.h"
#include "tests/supervisor/utils/log_capture.h"
#include "tests/supervisor/utils/scratch_folder.h"

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;
using boost::property_tree::ptree;

// Relative to the root of the tree, and has to agree with the path PatchPaths gives for the
// manifest, or the launcher would not find what the tests write.
constexpr char kManifest[] = "opt/orvanel/vorn/doc/manifest.ini";
const std::string kLanguage =
    "[en]\nLocaleId=1033\nProductName=Orvanel Vorn\nPatchName=P\nInfoText=T\nInfoURL=\n";

// The sections come last because an INI key belongs to the section header above it; the version
// keys have to stand before any header. Passing empty sections gives a manifest without a
// language.
std::string ManifestText(const std::string& version, const std::string& sections = kLanguage) {
    return "PatchId=10DB9C2D-8839-5619-851C-B325AC7822B2\nReleaseTime=2024/Mar/01 "
           "00:00:00\nImportance=Normal\n"
           "ProductVersion=" +
           version + "\nPluginVersion=" + version + "\n" + sections;
}

class InstalledVersionTest : public ::testing::Test {
protected:
    // Built anew on each call but from the same root, so two calls name the same files.
    PatchPaths Tree() const { return PatchPaths("vorn", m_folder.Root()); }
    // Replaces the manifest written before, which lets one test go through several texts.
    void WriteManifest(const std::string& text) const { m_folder.Write(kManifest, text); }

    const Launcher m_launcher{Launcher::Output::Inherited};
    const ScratchFolder m_folder;
};

TEST_F(InstalledVersionTest, TheVersionIsFourGroupsOfDigits) {
    // The leading zero is dropped: "05" counts as 5, giving 2, 5, 0, 7.
    WriteManifest(ManifestText("2.05.0.7"));
    LogCapture log;
    EXPECT_EQ(m_launcher.GetPatchVersion(Tree()), Version(2, 5, 0, 7));
    EXPECT_EQ(log.Lines(), Strings{"Reading \"" + Tree().Manifest().string() + "\" ..."});

    // The whole text has to match: too few groups, a letter in front, words behind and a fifth
    // group are all refused.
    for (const std::string text : {"1.2.3", "a1.2.3.4", "1.2.3.4 x", "1.2.3.4.5"}) {
        WriteManifest("ProductVersion=" + text + "\n");
        try {
            m_launcher.GetPatchVersion(Tree());
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& error) {
            // The message repeats the text from the manifest as it stands, in single quotes.
            EXPECT_EQ(error.what(), "Wrong version format '" + text + "'");
        }
    }
    // Four groups of digits, so the format is accepted, but 99999999999 does not fit a 32-bit
    // number. The error is then out_of_range and not the format error.
    WriteManifest("ProductVersion=1.99999999999.0.0\n");
    EXPECT_THROW(m_launcher.GetPatchVersion(Tree()), std::out_of_range);
    // A manifest without ProductVersion is not given a default; PluginVersion does not stand in
    // for it.
    WriteManifest("PluginVersion=1.0.0.0\n");
    EXPECT_THROW(m_launcher.GetPatchVersion(Tree()), boost::property_tree::ptree_bad_path);
}

TEST_F(InstalledVersionTest, AManifestThatIsMissingOrUnreadableFails) {
    PatchManifest manifest;
    try {
        // Nothing has been written to the scratch folder yet, so the manifest path leads nowhere.
        m_launcher.ReadPatchManifest(Tree(), manifest);
        ADD_FAILURE() << "no manifest";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(error.what(), "Manifest \"" + Tree().Manifest().string() + "\" not found");
    }
    // Enough for GetPatchVersion, but the full manifest read needs more keys than this one.
    WriteManifest("ProductVersion=1.0.0.0\n");
    try {
        m_launcher.ReadPatchManifest(Tree(), manifest);
        ADD_FAILURE() << "incomplete manifest";
    } catch (const ozu::CheckResultFailedException& error) {
        EXPECT_EQ(error.GetResult(), ozu::eMetaInfoNotFound);
        // The description is UTF-16 and is converted before the search. It is searched for and not
        // compared whole, so other text may surround the path.
        EXPECT_NE(ozu::text::Utf16ToUtf8<std::string>(error.GetDescription())
                      .find("Can't read manifest \"" + Tree().Manifest().string()),
                  std::string::npos);
    }
}

TEST_F(InstalledVersionTest, TheProductNameFallsBackToEnglish) {
    WriteManifest(ManifestText("1.0.0.0", kLanguage +
                                              "[ru]\nLocaleId=1049\nProductName=Ru name\nPatchName=P\n"
                                              "InfoText=T\nInfoURL=\n"));
    // Both languages are present, so the one asked for is used and the fallback stays out of play.
    EXPECT_EQ(m_launcher.GetProductName(Tree(), "ru"), "Ru name");
    EXPECT_EQ(m_launcher.GetProductName(Tree(), "en"), "Orvanel Vorn");
    WriteManifest(ManifestText("1.0.0.0"));
    // The manifest has only the "en" section now, so asking for "ru" gives the English name.
    EXPECT_EQ(m_launcher.GetProductName(Tree(), "ru"), "Orvanel Vorn");
    WriteManifest(ManifestText("1.0.0.0", ""));
    // With no sections at all the fallback has nothing to find either, and the call throws instead
    // of giving an empty name.
    EXPECT_THROW(m_launcher.GetProductName(Tree(), "ru"), std::out_of_range);
}

TEST_F(InstalledVersionTest, TheInstallModeFollowsWhichTreesExist) {
    std::filesystem::create_directory((m_folder / "tree").string());
    const PatchPaths tree("vorn", m_folder / "tree");
    const PatchPaths missing("vorn", m_folder / "missing");
    // A link whose target is gone must count as a tree that does not exist, just like a plain
    // missing path.
    std::filesystem::create_symlink((m_folder / "missing").string(), (m_folder / "dangling").string());
    const PatchPaths dangling("vorn", m_folder / "dangling");
    // A current tree decides the mode alone; the previous one matters only when the current one is
    // missing. So tree with tree gives UpgradeWithoutRenaming, and missing with tree gives
    // UpgradeWithRenaming.
    const struct {
        const PatchPaths& current;
        const PatchPaths& previous;
        InstallMode mode;
    } cases[] = {
        {missing, missing, InstallMode::Install},
        {dangling, dangling, InstallMode::Install},
        {tree, tree, InstallMode::UpgradeWithoutRenaming},
        {tree, missing, InstallMode::UpgradeWithoutRenaming},
        {missing, tree, InstallMode::UpgradeWithRenaming},
        {dangling, tree, InstallMode::UpgradeWithRenaming},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(m_launcher.GetInstallMode(item.current, item.previous), item.mode)
            << item.current.Root() << " " << item.previous.Root();
    }
    EXPECT_EQ(ToString(InstallMode::UpgradeWithRenaming), "UpgradeWithRenaming");
    // A number that has no name gives an empty text and no failure.
    EXPECT_EQ(ToString(static_cast<InstallMode>(3)), "");
}

TEST_F(InstalledVersionTest, FanotifyIsOnOnlyForTheExactWords) {
    // The comparison is exact: a capital letter or a blank at the end turns "yes" into off. A
    // missing key and an empty value are off too.
    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{"true", true},  {"yes", true}, {"1", true}, {"Yes", false},
                 {"yes ", false}, {"no", false}, {"", false}, {std::nullopt, false}};
    for (const auto& item : cases) {
        ptree ini;
        // The key is left out for nullopt, which is a different tree from one holding an empty
        // value.
        if (item.value)
            ini.put("General.UseFanotify", *item.value);
        LogCapture log;
        EXPECT_EQ(m_launcher.UseFanotify(ini), item.on) << item.value.value_or("(none)");
        // One line is logged whichever way the answer goes, so the log tells which setting was in
        // force.
        EXPECT_EQ(log.Lines(), Strings{item.on ? "Fanotify is ON" : "Fanotify is OFF"});
    }
}

TEST_F(InstalledVersionTest, ThePcidOfTheConfigIsAGuidText) {
    // Parsed from the bare lower-case text and used as the expected value for both accepted
    // spellings, with braces and in capitals.
    const ozu::guid_t braced = ozu::GuidFromString("bc076d03-f209-c1db-2e89-8d42707a8461");
    // The last two texts are near misses: one is a digit short, the other has a blank in front.
    // Neither is trimmed or padded into a valid value.
    const struct {
        std::optional<std::string> value;
        result_t result;
    } cases[] = {
        {"{bc076d03-f209-c1db-2e89-8d42707a8461}", ozu::sOk},
        {"BC076D03-F209-C1DB-2E89-8D42707A8461", ozu::sOk},
        {"", ozu::eFail},
        {std::nullopt, ozu::eFail},
        {"bc076d03-f209-c1db-2e89-8d42707a846", ozu::eFail},
        {" BC076D03-F209-C1DB-2E89-8D42707A8461", ozu::eFail},
    };
    for (const auto& item : cases) {
        ptree ini;
        if (item.value)
            ini.put("General.PCID", *item.value);
        ozu::guid_t pcid{};
        LogCapture log;
        // A bad value comes back as a result code and not as an exception, so the caller has to
        // look at it before using pcid.
        EXPECT_EQ(m_launcher.GetPcid(ini, pcid), item.result) << item.value.value_or("(none)");
        if (item.result == ozu::sOk) {
            EXPECT_EQ(pcid, braced);
            EXPECT_TRUE(log.Lines().empty());
        } else {
            // A missing key logs the same line as an empty one, with nothing after the colon.
            EXPECT_EQ(log.Lines(), Strings{"Bad PCID format from the config: " + item.value.value_or("")});
        }
    }
}

}  // namespace
}  // namespace qel::supervisor
