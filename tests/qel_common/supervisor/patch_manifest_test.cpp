/*
 * Runs ParsePatchManifest on small INI texts and checks the result code together with the fields
 * left in the PatchManifest. Each case takes the text of a valid Manifest, alters one value or
 * adds lines, and passes it through Parse into a fresh record. The cases cover required and
 * optional keys, typed values, duplicates, language sections and what a failed parse leaves
 * behind. The fixture fixes the process time zone around each test, since a release time in the
 * text carries no zone of its own.
 */
#include "qel_common/supervisor/patch_manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace qel::tools {
namespace {

using supervisor::PatchManifest;

// Mixes upper and lower case digits inside braces, so one value covers both the optional braces
// and case-blind hex reading.
constexpr char kBraced[] = "{01234567-89AB-cdef-FEDC-ba9876543210}";
// The bytes stand in the order in which the text shows them: the leading group 01234567 gives
// 0x01, 0x23, 0x45, 0x67, with no byte swapping within a group.
const ozu::guid_t kPatchId{
    {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

// A manifest with the five required keys; a case changes one of them or adds lines.
struct Manifest {
    std::string patchId = "01234567-89ab-cdef-fedc-ba9876543210";
    std::string releaseTime = "2021/Jan/05 13:45:00";
    std::string importance = "Critical";
    std::string productVersion = "11.2.0.4567";
    std::string pluginVersion = "3.1";
    std::string topLines;  // further top-level lines
    std::string sections;

    // Top-level lines go before the sections because an INI key belongs to the last section header
    // above it. Both topLines and sections must bring their own line ends; only the five required
    // keys get one here.
    std::string Text() const {
        return "PatchId=" + patchId + "\nReleaseTime=" + releaseTime + "\nImportance=" + importance +
               "\nProductVersion=" + productVersion + "\nPluginVersion=" + pluginVersion + "\n" + topLines +
               sections;
    }
};

// Gives each call its own stream but does not reset the record, so values set by the caller
// beforehand stay visible to the parser.
result_t Parse(const std::string& text, PatchManifest& record) {
    std::istringstream in(text);
    return ParsePatchManifest(in, record);
}

// In InfoText the doubled backslash puts the two characters backslash and n into the manifest,
// while the other \n sequences end INI lines. A real line feed there would cut the value short.
const std::string kEnglish =
    "[en]\nLocaleId=1033\nProductName=Vorn\nPatchName=First patch\nInfoText=Line one\\nLine two\n"
    "InfoURL=https://example.test/en\n";

class PatchManifestTest : public ::testing::Test {
protected:
    // Release times are local: a fixed zone three hours east of UTC, written the POSIX way.
    void SetUp() override {
        // The pointer refers to the environment itself and may go stale at the next setenv, so the
        // text is copied before TZ is changed.
        const char* zone = std::getenv("TZ");
        m_savedZone = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
        // POSIX counts the offset as what must be added to local time to get UTC, so minus three
        // means three hours ahead of UTC.
        setenv("TZ", "XYZ-3", 1);
        tzset();
    }
    void TearDown() override {
        // An unset TZ and an empty one mean different things to the C library, hence the optional:
        // TZ is removed again if it was not set before.
        if (m_savedZone)
            setenv("TZ", m_savedZone->c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library take up the restored zone, so that later tests in the same process
        // do not keep the three-hour offset.
        tzset();
    }

private:
    std::optional<std::string> m_savedZone;
};

// Besides the five values read, this pins what the parser derives (prefix and build from
// ProductVersion) and what stays at its default when a key is absent. No language section is
// needed for success.
TEST_F(PatchManifestTest, TheRequiredKeysAloneLeaveTheDefaults) {
    PatchManifest record;
    ASSERT_EQ(Parse(Manifest{}.Text(), record), ozu::sOk);
    EXPECT_EQ(record.PatchId, kPatchId);
    // 2021-01-05 13:45:00 at UTC+3 is 10:45:00 UTC.
    EXPECT_EQ(record.ReleaseTime,
              1609843500 * ozu::datetime::kTicksPerSecond + ozu::datetime::kPosixEpochTicks);
    EXPECT_EQ(record.Importance, qel::types::PatchImportance::Critical);
    EXPECT_EQ(record.ProductVersion, "11.2.0.4567");
    EXPECT_EQ(record.ProductVersionPrefix, "11.2.0");
    EXPECT_EQ(record.ProductBuild, "4567");
    EXPECT_EQ(record.PluginVersion, "3.1");
    EXPECT_EQ(record.PolicyVersion, "10.1.0.0");
    EXPECT_EQ(record.ApprovalRequired, 0);
    EXPECT_EQ(record.PackageName, "vorn");
    EXPECT_EQ(record.GuiPackageName, "vorn-gui");
    EXPECT_TRUE(record.Localizations.empty());
}

// SomethingElse is a key the parser does not know; the successful result shows that such keys are
// skipped, not refused.
TEST_F(PatchManifestTest, OptionalKeysReplaceTheDefaults) {
    Manifest manifest;
    manifest.topLines =
        "PolicyVersion=11.0.0.0\nPackageName=vorn-x\nGuiPackageName=vorn-x-gui\nSomethingElse=1\n";
    PatchManifest record;
    ASSERT_EQ(Parse(manifest.Text(), record), ozu::sOk);
    EXPECT_EQ(record.PolicyVersion, "11.0.0.0");
    EXPECT_EQ(record.PackageName, "vorn-x");
    EXPECT_EQ(record.GuiPackageName, "vorn-x-gui");
}

// The part before the last dot is the prefix and the part after it the build. Without a dot, as in
// "11", the whole text is the prefix and the build is empty; a dot at either end leaves that side
// empty, and the parse still succeeds.
TEST_F(PatchManifestTest, TheProductVersionSplitsAtItsLastDot) {
    const struct {
        std::string version;
        std::string prefix;
        std::string build;
    } cases[] = {
        {"11.2.0.4567", "11.2.0", "4567"},
        {"11", "11", ""},
        {"11.2.", "11.2", ""},
        {".5", "", "5"},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        manifest.productVersion = c.version;
        PatchManifest record;
        ASSERT_EQ(Parse(manifest.Text(), record), ozu::sOk) << c.version;
        EXPECT_EQ(record.ProductVersionPrefix, c.prefix) << c.version;
        EXPECT_EQ(record.ProductBuild, c.build) << c.version;
    }
}

// Two failure codes are told apart. A PatchId that is one word but malformed gives eFail, such as
// the dash at index 13 turned into '0'. An empty value, a wrong number of words, or an unreadable
// time, importance or locale gives eMetaInfoNotFound.
TEST_F(PatchManifestTest, TypedValuesMustHaveTheirExactForm) {
    const struct {
        const char* what;
        std::function<void(Manifest&)> change;
        result_t expected;
    } cases[] = {
        {"braced PatchId", [](Manifest& m) { m.patchId = kBraced; }, ozu::sOk},
        {"PatchId of 37 characters", [](Manifest& m) { m.patchId += "0"; }, ozu::eFail},
        {"PatchId without a dash", [](Manifest& m) { m.patchId[13] = '0'; }, ozu::eFail},
        {"PatchId with a bad digit", [](Manifest& m) { m.patchId[0] = 'g'; }, ozu::eFail},
        {"PatchId followed by a word", [](Manifest& m) { m.patchId += " more"; }, ozu::eMetaInfoNotFound},
        {"empty PatchId", [](Manifest& m) { m.patchId.clear(); }, ozu::eMetaInfoNotFound},
        {"Importance Normal", [](Manifest& m) { m.importance = "Normal"; }, ozu::sOk},
        {"Importance normal", [](Manifest& m) { m.importance = "normal"; }, ozu::eMetaInfoNotFound},
        {"ReleaseTime without seconds", [](Manifest& m) { m.releaseTime = "2021/Jan/05 13:45"; },
         ozu::eMetaInfoNotFound},
        {"ReleaseTime with a third word", [](Manifest& m) { m.releaseTime += " UTC"; },
         ozu::eMetaInfoNotFound},
        {"ReleaseTime with a month number", [](Manifest& m) { m.releaseTime = "2021/01/05 13:45:00"; },
         ozu::eMetaInfoNotFound},
        {"ReleaseTime of one word", [](Manifest& m) { m.releaseTime = "2021/Jan/05"; },
         ozu::eMetaInfoNotFound},
        {"LocaleId 12ab", [](Manifest& m) { m.sections = "[en]\nLocaleId=12ab\n"; }, ozu::eMetaInfoNotFound},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        // Runs on a new Manifest each time, so a case differs from the valid text only by its own
        // change.
        c.change(manifest);
        PatchManifest record;
        EXPECT_EQ(Parse(manifest.Text(), record), c.expected) << c.what;
    }
}

TEST_F(PatchManifestTest, BracedAndPlainPatchIdsGiveTheSameBytes) {
    Manifest manifest;
    manifest.patchId = kBraced;
    PatchManifest record;
    ASSERT_EQ(Parse(manifest.Text(), record), ozu::sOk);
    EXPECT_EQ(record.PatchId, kPatchId);
}

// Other spellings are ignored without failing the parse, and the field keeps its earlier value.
// The starting values are chosen to show this: "true" leaves a 1 in place, while "1" and "yes"
// leave a 0.
TEST_F(PatchManifestTest, ApprovalRequiredTakesOnlyYesOrNo) {
    const struct {
        const char* value;
        std::int32_t before;
        std::int32_t after;
    } cases[] = {
        {"Yes", 0, 1}, {"No", 1, 0}, {"true", 1, 1}, {"1", 0, 0}, {"yes", 0, 0},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        manifest.topLines = std::string("ApprovalRequired=") + c.value + "\n";
        PatchManifest record;
        record.ApprovalRequired = c.before;
        EXPECT_EQ(Parse(manifest.Text(), record), ozu::sOk) << c.value;
        EXPECT_EQ(record.ApprovalRequired, c.after) << c.value;
    }
}

// The last three texts start from a complete manifest, so the added lines alone cause the failure.
// ProductVersion=2 lands at top level because no section header comes before it.
TEST_F(PatchManifestTest, MissingRequiredKeysAndBadIniFail) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no PatchId",
         "ReleaseTime=2021/Jan/05 13:45:00\nImportance=Critical\nProductVersion=1\nPluginVersion=1\n"},
        {"no PluginVersion",
         "PatchId=01234567-89ab-cdef-fedc-ba9876543210\nReleaseTime=2021/Jan/05 13:45:00\n"
         "Importance=Critical\nProductVersion=1\n"},
        {"a key twice", Manifest{}.Text() + "ProductVersion=2\n"},
        {"a section twice", Manifest{}.Text() + kEnglish + kEnglish},
        {"a line that is no key", Manifest{}.Text() + "just words\n"},
    };
    for (const auto& c : cases) {
        PatchManifest record;
        EXPECT_EQ(Parse(c.text, record), ozu::eMetaInfoNotFound) << c.what;
    }
}

// The [de] section has only a LocaleId, yet the parse succeeds and yields two entries: a section
// for an unsupported language is passed over without checking its keys.
TEST_F(PatchManifestTest, SupportedLanguageSectionsFillTheirEntries) {
    Manifest manifest;
    manifest.sections = kEnglish +
                        "[ru]\nLocaleId=1049\nProductName=Vorn RU\nPatchName=P\nInfoText=T\nInfoURL=u\n"
                        "PluginDownloadURL=https://example.test/plugin\n"
                        "[de]\nLocaleId=1031\n";
    PatchManifest record;
    ASSERT_EQ(Parse(manifest.Text(), record), ozu::sOk);
    ASSERT_EQ(record.Localizations.size(), 2u);
    const auto& english = record.Localizations.at("en");
    EXPECT_EQ(english.LocaleId, 1033u);
    EXPECT_EQ(english.ProductName, "Vorn");
    EXPECT_EQ(english.PatchName, "First patch");
    EXPECT_EQ(english.InfoText, "Line one\nLine two");
    EXPECT_EQ(english.InfoURL, "https://example.test/en");
    // PluginDownloadURL is optional within a section: when absent it stays empty and the section
    // still counts as complete.
    EXPECT_EQ(english.PluginDownloadURL, "");
    const auto& russian = record.Localizations.at("ru");
    EXPECT_EQ(russian.LocaleId, 1049u);
    EXPECT_EQ(russian.PluginDownloadURL, "https://example.test/plugin");
}

// The [ru] section lacks InfoURL, so the parse fails after the top-level keys and [en] are stored.
// Nothing is rolled back, so a caller must go by the result code and not by whether the record has
// content.
TEST_F(PatchManifestTest, AFailingSectionLeavesWhatWasReadBeforeIt) {
    Manifest manifest;
    manifest.productVersion = "12.0.0.1";
    manifest.sections = kEnglish + "[ru]\nLocaleId=1049\nProductName=Vorn RU\nPatchName=P\nInfoText=T\n";
    PatchManifest record;
    ASSERT_EQ(Parse(manifest.Text(), record), ozu::eMetaInfoNotFound);
    EXPECT_EQ(record.ProductBuild, "1");
    EXPECT_EQ(record.Localizations.at("en").InfoURL, "https://example.test/en");
    // The entry is already in the map when its missing key is found, holding the fields read up to
    // then. The count is asserted first because at() throws for an absent key.
    ASSERT_EQ(record.Localizations.count("ru"), 1u);
    EXPECT_EQ(record.Localizations.at("ru").InfoText, "T");
    EXPECT_EQ(record.Localizations.at("ru").InfoURL, "");
}

}  // namespace
}  // namespace qel::tools
