#include "product_bl/settings_import/settings_import.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qel_common/settings/app_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "version/product_version.h"

namespace qel {
namespace {

using settings::SettingsChangeList;

SettingsChangeList Exported(std::vector<std::pair<const char*, std::string>> entries) {
    SettingsChangeList list;
    list.replace = true;
    for (const auto& [name, value] : entries) {
        list.changes.push_back({name, value.c_str()});
    }
    return list;
}

TEST(SettingsImport, AnExportIsSplitByItsRecordsEachDescribedWhole) {
    SettingsImport import;
    ASSERT_EQ(import.Split(Exported({{"Version", version::kText},
                                     {"AppSettings.MaxEventsNumber", "1000"},
                                     {"NetSettings.NetworkPorts.item_0000.Port", "80"},
                                     {"AppSettings.UseSyslog", "Yes"}})),
              ozu::sOk);
    ASSERT_EQ(import.AppPart().changes.size(), 2u);
    EXPECT_EQ(import.AppPart().changes[1].name, ozu::types::string8_t("UseSyslog"));
    EXPECT_EQ(import.AppPart().serId, ozu::meta::Described<settings::AppSettings>::kId);
    EXPECT_TRUE(import.AppPart().replace);
    ASSERT_EQ(import.NetPart().changes.size(), 1u);
    EXPECT_EQ(import.NetPart().changes[0].name, ozu::types::string8_t("NetworkPorts.item_0000.Port"));
    EXPECT_TRUE(IsEmpty(import.ContainerPart()));
}

// An export names the version that wrote it; a product never takes the settings of a newer one, whose
// records it may not know.
TEST(SettingsImport, TheSettingsOfANewerVersionOrOfNoRecordAreRefusedWhole) {
    const std::string newer = std::to_string(version::kMajor + 1) + ".0.0.0";
    const std::string newerBuild = std::to_string(version::kMajor) + "." + std::to_string(version::kMinor) +
                                   "." + std::to_string(version::kPatch) + "." +
                                   std::to_string(version::kBuild + 1);
    const struct {
        const char* name;
        SettingsChangeList list;
        result_t result;
    } cases[] = {
        {"no version", Exported({{"AppSettings.MaxEventsNumber", "1"}}), ozu::sOk},
        {"an older version", Exported({{"Version", "0.9.0.0"}, {"AppSettings.MaxEventsNumber", "1"}}),
         ozu::sOk},
        {"this version", Exported({{"Version", version::kText}}), ozu::sOk},
        {"a newer version", Exported({{"AppSettings.MaxEventsNumber", "1"}, {"Version", newer}}),
         ozu::eInvalidVersion},
        {"a newer build", Exported({{"Version", newerBuild}}), ozu::eInvalidVersion},
        {"a record it does not import", Exported({{"AppSettings.MaxEventsNumber", "1"}, {"Tasks.Scan", "1"}}),
         ozu::eOutOfRange},
        {"a section without a setting", Exported({{"AppSettings.", "1"}}), ozu::eOutOfRange},
        {"a setting outside any section", Exported({{"MaxEventsNumber", "1"}}), ozu::eOutOfRange},
        {"a task with its settings",
         Exported({{"Tasks.item_0000.Name", "T"},
                   {"Tasks.item_0000.Type", "ODS"},
                   {"Tasks.item_0000.Settings.TimeLimit", "7"}}),
         ozu::sOk},
        {"a task with its schedule",
         Exported({{"Tasks.item_0000.Name", "T"},
                   {"Tasks.item_0000.Type", "ODS"},
                   {"Tasks.item_0000.Schedule.RuleType", "2"}}),
         ozu::sOk},
        {"a task without a type", Exported({{"Tasks.item_0000.Name", "T"}}), ozu::eOutOfRange},
        {"a task without a name", Exported({{"Tasks.item_0000.Type", "ODS"}}), ozu::eOutOfRange},
        {"a task's entry of no part",
         Exported(
             {{"Tasks.item_0000.Name", "T"}, {"Tasks.item_0000.Type", "ODS"}, {"Tasks.item_0000.Run", "1"}}),
         ozu::eOutOfRange},
        {"one task in two parts",
         Exported({{"Tasks.item_0000.Name", "T"},
                   {"Tasks.item_0000.Type", "ODS"},
                   {"Tasks.item_0001.Name", "T"},
                   {"Tasks.item_0001.Type", "ODS"}}),
         ozu::eOutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsImport import;
        ASSERT_EQ(import.Split(Exported({{"ContainerSettings.UseDocker", "Yes"}})), ozu::sOk);
        EXPECT_EQ(import.Split(c.list), c.result);
        if (OZU_FAILED(c.result)) {
            EXPECT_FALSE(IsEmpty(import.ContainerPart())) << "a refused list leaves what was split before";
        }
    }
}

class SettingsImportFile : public ::testing::Test {
protected:
    SettingsImportFile() {
        char pattern[] = "/tmp/settings_import_XXXXXX";
        m_dir = ::mkdtemp(pattern);
    }
    ~SettingsImportFile() override { std::filesystem::remove_all(m_dir); }

    testing::SettingsServices services;
    std::string m_dir;
};

TEST_F(SettingsImportFile, AMissingFileIsNothingToImportAndADamagedOneFails) {
    SettingsImport import;
    EXPECT_EQ(import.Load(services.Locator(), m_dir + "/none.ini"), ozu::sFalse);

    std::ofstream(m_dir + "/damaged.ini") << "[AppSettings]\nMaxEventsNumber 1000\n";
    EXPECT_TRUE(OZU_FAILED(import.Load(services.Locator(), m_dir + "/damaged.ini")));

    std::ofstream(m_dir + "/exported.ini")
        << "Version=" << version::kText << "\n[AppSettings]\nMaxEventsNumber=1000\n";
    EXPECT_EQ(import.Load(services.Locator(), m_dir + "/exported.ini"), ozu::sOk);
    ASSERT_EQ(import.AppPart().changes.size(), 1u);
}

}  // namespace
}  // namespace qel
