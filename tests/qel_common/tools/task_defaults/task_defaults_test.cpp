/*
 * Builds default settings through MakeDefaultTaskSettings and checks the records that come back.
 * The fixture registers the record descriptions first; the tests then pass a task name and a type
 * name, and read the result as a typed record through Held or as text through WriteSettings. The
 * type name selects the record, while the task name changes some values inside it for on-demand
 * and container scans. Unknown type names are refused without disturbing the record the caller
 * passed in.
 */
#include "qel_common/tools/task_defaults/task_defaults.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <sstream>
#include <string>

#include "ozu/text/convert.h"
#include "qel_common/settings/container_scan_settings.h"
#include "qel_common/settings/encryption_guard_settings.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/inventory_scan_settings.h"
#include "qel_common/settings/rollback_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/settings_tools/settings_text.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel::tools {
namespace {

using ozu::types::string16_t;
using qel::testing::Held;

// GoogleTest builds a new fixture object for each test, so m_services starts anew and the
// registration in SetUp is repeated every time.
class TaskDefaultsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with
    // unregistered records.
    void SetUp() override {
        ASSERT_EQ(qel::settings::RegisterSettingsRecordsMetaInfo(m_services.Locator()), ozu::sOk);
    }

    // Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a
    // failure the record is still returned, so a caller cannot take its meta() for granted.
    ozu::any_struct_t Defaults(const char16_t* name, const char16_t* type) {
        ozu::any_struct_t settings;
        EXPECT_EQ(MakeDefaultTaskSettings(m_services.Locator(), name, type, settings), ozu::sOk);
        return settings;
    }

    // Turns a record into text so that two records can be compared as a whole without naming their
    // members.
    std::string Text(const ozu::any_struct_t& settings) {
        std::ostringstream text;
        WriteSettings(m_services.Locator(), settings, {}, text);
        return text.str();
    }

    qel::testing::SettingsServices m_services;
};

TEST_F(TaskDefaultsTest, EveryTypeGetsItsOwnRecord) {
    const struct {
        const char16_t* type;
        ozu::types::serid_t id;
    } cases[] = {
        {u"Backup", 0xa6d936e3},
        {u"Update", 0x5395021b},
        {u"OAS", 0x0e32dd43},
        {u"ODS", 0xe81b1607},
        {u"Rollback", 0xdcd9aba2},
        {u"OAFIM", 0x04780fd4},
        {u"ODFIM", 0x9cdb78c4},
        {u"EncryptionGuard", 0xf91d663f},
        {u"Firewall", 0xe758c2e5},
        {u"DeviceControl", 0x8eb69a29},
        {u"WTP", 0x78bd784a},
        {u"RDS", 0x24d7875b},
        {u"NTP", 0xcd025d37},
        {u"ContainerScan", 0xbf1ef25d},
        {u"BehaviorDetection", 0x64c4501b},
        {u"AppControl", 0x471c26b1},
        {u"InventoryScan", 0xb4ffb093},
        {u"MOROEDR", 0x42ec4ccd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ozu::text::Utf16ToMultibyte(c.type));
        const ozu::any_struct_t settings = Defaults(u"New_Task", c.type);
        ASSERT_NE(settings.meta(), nullptr);
        EXPECT_EQ(settings.meta()->id, c.id);
    }
    EXPECT_EQ(Text(Defaults(u"New_Task", u"Rollback")), "") << "a rollback record has no members";
}

TEST_F(TaskDefaultsTest, TypeNamesAreComparedExactly) {
    for (const char16_t* type : {u"ods", u"Ods", u" ODS", u"ODS ", u""}) {
        SCOPED_TRACE(ozu::text::Utf16ToMultibyte(type));
        // Starts from a filled record rather than an empty one, so that the id check below can
        // tell an untouched record from a cleared or replaced one.
        ozu::any_struct_t settings = Defaults(u"Kept", u"Rollback");
        EXPECT_EQ(MakeDefaultTaskSettings(m_services.Locator(), u"Task", type, settings), ozu::eNotSupported);
        EXPECT_EQ(settings.meta()->id, ozu::meta::Described<qel::settings::RollbackSettings>::kId);
    }
}

TEST_F(TaskDefaultsTest, ScopesHoldTheirOneArea) {
    const struct {
        const char16_t* type;
        // Captureless lambdas convert to this pointer type, so each row can say where its record
        // keeps the scope: OAS nests it one level deeper than ODS. They return a reference, not a
        // copy.
        const qel::settings::ScanScope& (*scope)(const ozu::any_struct_t&);
        const char16_t* name;
        const char* path;
    } cases[] = {
        {u"OAS",
         [](const ozu::any_struct_t& s) -> auto& {return Held<qel::settings::OASSettings>(s).scope.scanScope;
}
, u"All objects", "/"
}  // namespace
, {u"ODS", [](const ozu::any_struct_t& s) -> auto& {return Held<qel::settings::ODSSettings>(s).scope;
}  // namespace qel::tools
, u"All objects", "/"
}
, {u"OAFIM", [](const ozu::any_struct_t& s) -> auto& {return Held<qel::settings::FIMSettings>(s).scope;
}
, u"Orvanel internal objects", "/opt/orvanel/vorn/"
}
, {u"ODFIM",
   [](const ozu::any_struct_t& s) -> auto& {return Held<qel::settings::OnDemandFIMSettings>(s).fim.scope;
}
, u"Orvanel internal objects", "/opt/orvanel/vorn/"
}
, {u"EncryptionGuard",
   [](const ozu::any_struct_t& s) -> auto& {
                                      return Held<qel::settings::EncryptionGuardHostBlockerSettings>(s).scope;
}
, u"All shared folders", "AllShared"
}
, {u"InventoryScan",
   [](const ozu::any_struct_t& s) -> auto& {return Held<qel::settings::InventoryScanSettings>(s).scope;
}
, u"All objects", "/usr/bin"
}
,
}
;
for (const auto& c : cases) {
    SCOPED_TRACE(ozu::text::Utf16ToMultibyte(c.type));
    const ozu::any_struct_t settings = Defaults(u"New_Task", c.type);
    // The reference points into the record held by settings, which therefore has to stay alive to
    // the end of the loop body.
    const qel::settings::ScanScope& scope = c.scope(settings);
    // Guards the front() call below, which is undefined on an empty container.
    ASSERT_EQ(scope.areas.size(), 1u);
    const qel::settings::ScanArea& area = scope.areas.front();
    EXPECT_EQ(area.name, c.name);
    EXPECT_TRUE(area.use);
    EXPECT_EQ(area.path, c.path);
    ASSERT_EQ(area.area_mask.size(), 1u);
    EXPECT_EQ(area.area_mask.front(), "*");
    EXPECT_EQ(area.flags, 0u);
    EXPECT_TRUE(scope.exclusions.empty());
}
}

// Scan_File differs from the fallback only in its High priority, and scan_file gets the fallback,
// so task names are compared with regard to case. Critical_Areas_Scan leaves out files but sets
// the other three flags.
TEST_F(TaskDefaultsTest, OnDemandScanDefaultsDependOnTheTaskName) {
    const struct {
        const char16_t* name;
        qel::types::ScanPriority::Type priority;
        std::array<bool, 4> flags;  // files, boot sectors, memory, start-up objects
    } cases[] = {
        {u"Scan_File", qel::types::ScanPriority::High, {true, false, false, false}},
        {u"Scan_My_Computer", qel::types::ScanPriority::Normal, {true, true, true, true}},
        {u"Critical_Areas_Scan", qel::types::ScanPriority::Normal, {false, true, true, true}},
        {u"scan_file", qel::types::ScanPriority::Normal, {true, false, false, false}},
        {u"Anything_Else", qel::types::ScanPriority::Normal, {true, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ozu::text::Utf16ToMultibyte(c.name));
        const ozu::any_struct_t settings = Defaults(c.name, u"ODS");
        const auto& ods = Held<qel::settings::ODSSettings>(settings);
        EXPECT_EQ(ods.scanPriority, c.priority);
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        EXPECT_EQ(
            (std::array{ods.scanFiles, ods.scanBootSectors, ods.scanComputerMemory, ods.scanStartupObjects}),
            c.flags);
        EXPECT_FALSE(ods.skipUnchangedFiles);
        ASSERT_EQ(ods.deviceNameMasks.size(), 1u);
        EXPECT_EQ(ods.deviceNameMasks.front(), "/**");
        EXPECT_EQ(ods.scan.secondAction, qel::types::Action::Skip);
    }
}

TEST_F(TaskDefaultsTest, CustomContainerScanDiffersOnlyInPriority) {
    const ozu::any_struct_t custom = Defaults(u"Custom_Container_Scan", u"ContainerScan");
    const ozu::any_struct_t plain = Defaults(u"Container_Scan", u"ContainerScan");
    EXPECT_EQ(Held<qel::settings::ContainerScanSettings>(custom).scanPriority,
              qel::types::ScanPriority::High);
    EXPECT_EQ(Held<qel::settings::ContainerScanSettings>(plain).scanPriority,
              qel::types::ScanPriority::Normal);
    // The plain auto makes a copy, so custom itself keeps its High priority. Once this one member
    // is set back, equal text shows that the written members agree everywhere else.
    auto lowered = Held<qel::settings::ContainerScanSettings>(custom);
    lowered.scanPriority = qel::types::ScanPriority::Normal;
    EXPECT_EQ(Text(m_services.Hold(lowered)), Text(plain));
}

TEST_F(TaskDefaultsTest, IntegrityTasksGetAFreshIdentifierEach) {
    for (const char16_t* type : {u"OAFIM", u"ODFIM"}) {
        SCOPED_TRACE(ozu::text::Utf16ToMultibyte(type));
        // Each call makes a new record and returns the identifier by value, because the record
        // ends with the call. Calling it twice thus gives identifiers from two separate records.
        const auto identifier = [&] {
            const ozu::any_struct_t settings = Defaults(u"Fim", type);
            return std::u16string_view(type) == u"OAFIM"
                       ? Held<qel::settings::FIMSettings>(settings).identifier
                       : Held<qel::settings::OnDemandFIMSettings>(settings).fim.identifier;
        };
        const std::string id = ozu::text::Utf16ToMultibyte(identifier());
        // The 36 characters are 32 hexadecimal digits plus 4 hyphens. Stopping here on another
        // size also protects the fixed index used after the loop.
        ASSERT_EQ(id.size(), 36u) << id;
        for (size_t i = 0; i < id.size(); ++i) {
            // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 8 + 5 = 13, 13 + 5 = 18 and
            // 18 + 5 = 23.
            const bool separator = i == 8 || i == 13 || i == 18 || i == 23;
            EXPECT_TRUE(separator ? id[i] == '-'
                                  : std::isxdigit(static_cast<unsigned char>(id[i])) &&
                                        !std::isupper(static_cast<unsigned char>(id[i])))
                << id;
        }
        // Index 14 is the first digit of the third group, just after the hyphen at 13.
        EXPECT_EQ(id[14], '4') << "version 4";
        EXPECT_NE(ozu::text::Utf16ToMultibyte(identifier()), id);
    }
}

}  // namespace
}  // namespace qel::tools
