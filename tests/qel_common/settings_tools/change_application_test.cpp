#include "qel_common/settings_tools/change_application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/qel_common/settings_tools/probe_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel::tools {
namespace {

using qel::settings::SettingsChangeList;
using qel::testing::Held;
using qel::testing::ProbeSettings;

struct Change {
    std::string name;
    std::string value;
};

SettingsChangeList List(const std::vector<Change>& changes, bool replace = false) {
    SettingsChangeList list;
    list.serId = ozu::meta::Described<ProbeSettings>::kId;
    list.replace = replace;
    for (const Change& change : changes) {
        list.changes.push_back(
            {ozu::types::string8_t(change.name.c_str()), ozu::types::string8_t(change.value.c_str())});
    }
    return list;
}

std::vector<std::string> Texts(const qel::TrMessage& message) {
    std::vector<std::string> texts;
    for (const auto& param : message.params) {
        texts.emplace_back(param.text->view());
    }
    return texts;
}

class UpdateSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qel::testing::RegisterProbe(m_services.Locator()), ozu::sOk); }

    ProbeSettings Probe() const {
        ProbeSettings probe;
        probe.port = 8080;
        probe.section.key = 7;
        probe.paths.push_back(ozu::types::string8_t("/kept"));
        return probe;
    }

    qel::testing::SettingsServices m_services;
};

TEST_F(UpdateSettingsTest, AppliesAValidListAndLeavesTheCurrentRecord) {
    const ozu::any_struct_t current = m_services.Hold(Probe());
    ozu::any_struct_t updated;
    qel::ValidationMessages messages;
    ASSERT_EQ(UpdateSettings(m_services.Locator(), current,
                             List({{"Port16", "65535"},
                                   {"Section.Name", "second"},
                                   {"Enabled", "Yes"},
                                   {"Items.item_0.Label", "one"},
                                   {"Paths.item_7", "/added"}}),
                             updated, messages),
              ozu::sOk);
    EXPECT_TRUE(messages.empty());
    const ProbeSettings& result = Held<ProbeSettings>(updated);
    EXPECT_EQ(result.port, 65535);
    EXPECT_EQ(result.section.name, "second");
    EXPECT_EQ(result.section.key, 7u) << "fields not named keep their values";
    EXPECT_TRUE(result.enabled);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].label, u"one");
    EXPECT_TRUE(result.items[0].active) << "a new item starts from its defaults";
    ASSERT_EQ(result.paths.size(), 2u) << "new items follow the existing ones";
    EXPECT_EQ(result.paths[0], "/kept");
    EXPECT_EQ(result.paths[1], "/added");
    EXPECT_EQ(Held<ProbeSettings>(current).port, 8080);
}

// Each list holds one bad change among good ones: nothing is applied and one message names it.
TEST_F(UpdateSettingsTest, RefusesAListWithOneBadChangeAsAWhole) {
    struct Case {
        Change bad;
        qel::Msg id;
        std::vector<std::string> params;
    };
    const std::string longValue(4097, 'x');
    const Case cases[] = {
        {{"NoSuchKey", "1"}, qel::Msg::UnsupportedSetting1, {"NoSuchKey"}},
        {{"Section.unique_id", "1"}, qel::Msg::UnsupportedSetting1, {"unique_id"}},
        {{"nodisplay_x", "1"}, qel::Msg::UnsupportedSetting1, {"nodisplay_x"}},
        {{"Section.item_0", "1"}, qel::Msg::UnsupportedSetting1, {"item_0"}},
        {{"Items.Label", "x"}, qel::Msg::UnsupportedSetting1, {"Label"}},
        {{"Paths", "x"}, qel::Msg::UnsupportedSetting1, {"Paths"}},
        {{"Section..Key", "1"}, qel::Msg::UnsupportedSetting1, {""}},
        {{"Port16", "65536"}, qel::Msg::InvalidValue1Settings2, {"65536", "Port16"}},
        {{"Port16", "1 000"}, qel::Msg::InvalidValue1Settings2, {"1 000", "Port16"}},
        {{"Port16", "0x10"}, qel::Msg::InvalidValue1Settings2, {"0x10", "Port16"}},
        {{"Offset", "2147483648"}, qel::Msg::InvalidValue1Settings2, {"2147483648", "Offset"}},
        {{"Letter", "10"}, qel::Msg::InvalidValue1Settings2, {"10", "Letter"}},
        {{"Ratio", "1e+"}, qel::Msg::InvalidValue1Settings2, {"1e+", "Ratio"}},
        {{"Ratio", "1.5x"}, qel::Msg::InvalidValue1Settings2, {"1.5x", "Ratio"}},
        {{"Enabled", "true"}, qel::Msg::InvalidValue1Settings2, {"true", "Enabled"}},
        {{"Section.Key", "many"}, qel::Msg::InvalidValue1Settings2, {"many", "Section.Key"}},
        {{"Section.Name", longValue}, qel::Msg::SettingIsTooLongAllowedSize2, {"Section.Name", "4096"}},
        {{"Section.Name", "two\nlines"}, qel::Msg::InvalidValue1Settings2, {"two\nlines", "Section.Name"}},
        {{"Section.Name", "cr\r"}, qel::Msg::InvalidValue1Settings2, {"cr\r", "Section.Name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad.name + "=" + c.bad.value.substr(0, 20));
        ozu::any_struct_t updated = m_services.Hold(ProbeSettings());
        qel::ValidationMessages messages;
        EXPECT_EQ(UpdateSettings(m_services.Locator(), m_services.Hold(Probe()),
                                 List({{"Port16", "1"}, c.bad, {"Section.Nested", "-5"}}), updated, messages),
                  ozu::eFail);
        EXPECT_EQ(Held<ProbeSettings>(updated).port, 80) << "the out record is not touched";
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].id, c.id);
        EXPECT_EQ(Texts(messages[0]), c.params);
    }
}

TEST_F(UpdateSettingsTest, ChecksRootLevelValueTextsAsTheirTypes) {
    struct Case {
        const char* name;
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"Port16", "65535", true}, {"Port16", "-1", true},  {"Offset", "-2147483648", true},
        {"Letter", "7", true},     {"Letter", "", false},   {"Ratio", "1.5", true},
        {"Ratio", "-inf", true},   {"Ratio", "NaN", true},  {"Ratio", "INFINITY", true},
        {"Ratio", "1e", false},    {"Port16", "+12", true}, {"Offset", "2147483647", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        ozu::any_struct_t updated;
        qel::ValidationMessages messages;
        const result_t result = UpdateSettings(m_services.Locator(), m_services.Hold(Probe()),
                                               List({{c.name, c.value}}), updated, messages);
        EXPECT_EQ(OZU_SUCCEEDED(result), c.accepted);
    }
}

TEST_F(UpdateSettingsTest, ValueLengthLimitIsInclusive) {
    for (const size_t length : {size_t{4096}, size_t{4097}}) {
        ozu::any_struct_t updated;
        qel::ValidationMessages messages;
        const result_t result =
            UpdateSettings(m_services.Locator(), m_services.Hold(Probe()),
                           List({{"Section.Name", std::string(length, 'n')}}), updated, messages);
        EXPECT_EQ(result, length == 4096 ? ozu::sOk : ozu::eFail) << length;
        if (OZU_SUCCEEDED(result)) {
            EXPECT_EQ(Held<ProbeSettings>(updated).section.name.size(), 4096u);
        }
    }
}

TEST_F(UpdateSettingsTest, ReportsTheFirstBadNameInNameOrderAndTheLaterOfTwoChanges) {
    ozu::any_struct_t updated;
    qel::ValidationMessages messages;
    EXPECT_EQ(UpdateSettings(m_services.Locator(), m_services.Hold(Probe()),
                             List({{"Zeta", "1"}, {"Alpha", "1"}}), updated, messages),
              ozu::eFail);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Texts(messages[0]), std::vector<std::string>{"Alpha"});

    messages.clear();
    ASSERT_EQ(UpdateSettings(m_services.Locator(), m_services.Hold(Probe()),
                             List({{"Port16", "1"}, {"Port16", "2"}}), updated, messages),
              ozu::sOk);
    EXPECT_EQ(Held<ProbeSettings>(updated).port, 2);
}

TEST_F(UpdateSettingsTest, AReplacingListReplacesTheListsItNamesAndMergesTheRest) {
    ProbeSettings probe = Probe();
    probe.section.name = "changed";
    probe.items.push_back({u"a", true});
    probe.items.push_back({u"b", true});
    const struct {
        const char* name;
        std::vector<Change> changes;
        bool replace;
        std::vector<std::string> paths;
        size_t items;
    } cases[] = {
        {"a setting of a section", {{"Section.Key", "9"}}, true, {"/kept"}, 2},
        {"an item of a list", {{"Paths.item_0000", "/new"}, {"Section.Key", "9"}}, true, {"/new"}, 2},
        {"an item of a list of records",
         {{"Items.item_0000.Label", "c"}, {"Section.Key", "9"}},
         true,
         {"/kept"},
         1},
        {"an item merged", {{"Paths.item_0001", "/new"}, {"Section.Key", "9"}}, false, {"/kept", "/new"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ozu::any_struct_t updated;
        qel::ValidationMessages messages;
        ASSERT_EQ(UpdateSettings(m_services.Locator(), m_services.Hold(probe), List(c.changes, c.replace),
                                 updated, messages),
                  ozu::sOk);
        const ProbeSettings& result = Held<ProbeSettings>(updated);
        EXPECT_EQ(result.section.key, 9u);
        EXPECT_EQ(result.port, 8080) << "values of the root stay";
        EXPECT_EQ(result.section.name, "changed") << "a section is merged";
        std::vector<std::string> paths;
        for (const auto& path : result.paths) {
            paths.emplace_back(path.view());
        }
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(result.items.size(), c.items);
    }
}

TEST(OutermostListOfTest, IsTheNameBeforeItsFirstItem) {
    EXPECT_EQ(OutermostListOf("ScanScope.item_0000.AreaMask.item_0000"), "ScanScope");
    EXPECT_EQ(OutermostListOf("Section.Masks.item_0002"), "Section.Masks");
    EXPECT_EQ(OutermostListOf("Section.Key"), "");
}

TEST_F(UpdateSettingsTest, RefusesAListForAnotherRecordWithoutAMessage) {
    SettingsChangeList list;
    list.serId = 0x12345678;
    ozu::any_struct_t updated;
    qel::ValidationMessages messages;
    EXPECT_EQ(UpdateSettings(m_services.Locator(), m_services.Hold(Probe()), list, updated, messages),
              ozu::eInvalidArgument);
    EXPECT_TRUE(messages.empty());
}

// A record whose section holds a field of the same name as a root field, with another type.
struct ShadowSection {
    uint32_t letter = 0;
};

struct ShadowSettings {
    uint8_t letter = 'a';
    ShadowSection section;
};

}  // namespace
}  // namespace qel::tools

template <>
struct ozu::meta::Described<qel::tools::ShadowSection> {
    using T = qel::tools::ShadowSection;
    static constexpr ozu::types::serid_t kId = 0x7E570011;
    static constexpr const char* kName = "ShadowSection";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, letter, "Letter")};
};

template <>
struct ozu::meta::Described<qel::tools::ShadowSettings> {
    using T = qel::tools::ShadowSettings;
    static constexpr ozu::types::serid_t kId = 0x7E570012;
    static constexpr const char* kName = "ShadowSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, letter, "Letter"), OZU_META_NAMED_FIELD(T, section, "Section")};
};

namespace qel::tools {
namespace {

TEST(NestedValueCheckTest, ChecksANestedFieldAsTheTypeOfItsOwnStructure) {
    qel::testing::SettingsServices services;
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    ASSERT_EQ(ozu::GetInterface(services.Locator(), provider.Ref()), ozu::sOk);
    for (const ozu::SerObjMetaInfo* info :
         {&ozu::meta::MetaInfoOf<ShadowSection>(), &ozu::meta::MetaInfoOf<ShadowSettings>()}) {
        ASSERT_EQ(provider->RegisterMetaInfo(info), ozu::sOk);
    }
    struct Case {
        Change change;
        result_t result;
        std::vector<std::string> params;  // of message 249
    };
    const Case cases[] = {
        {{"Section.Letter", "100"}, ozu::sOk, {}},
        {{"Section.Letter", "4294967296"}, ozu::eFail, {"4294967296", "Section.Letter"}},
        {{"Letter", "100"}, ozu::eFail, {"100", "Letter"}},
        {{"Letter", "z"}, ozu::sOk, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.name + "=" + c.change.value);
        SettingsChangeList list;
        list.serId = ozu::meta::Described<ShadowSettings>::kId;
        list.changes.push_back(
            {ozu::types::string8_t(c.change.name.c_str()), ozu::types::string8_t(c.change.value.c_str())});
        ozu::any_struct_t updated;
        qel::ValidationMessages messages;
        ASSERT_EQ(
            UpdateSettings(services.Locator(), services.Hold(ShadowSettings()), list, updated, messages),
            c.result);
        if (c.result == ozu::sOk) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].id, qel::Msg::InvalidValue1Settings2);
        EXPECT_EQ(Texts(messages[0]), c.params);
    }
}

TEST(ValidateChangeListTest, ReportsEveryOverlongValue) {
    SettingsChangeList list;
    for (const char* name : {"A.First", "A.Second"}) {
        list.changes.push_back(
            {ozu::types::string8_t(name), ozu::types::string8_t(std::string(5000, 'v').c_str())});
    }
    qel::ValidationMessages messages;
    EXPECT_EQ(ValidateChangeList(list, messages), ozu::eFail);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(Texts(messages[1]), (std::vector<std::string>{"A.Second", "4096"}));
}

TEST(MaskCredentialsTest, HidesEveryPassword) {
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"user:secret@proxy.local:3128", "user:***@proxy.local:3128"},
        {"ProxyServer=http://user:secret@proxy.local:3128", "ProxyServer=http:***@proxy.local:3128"},
        {"ProxyServer=http://user:secret@proxy.local", "ProxyServer=http:***@proxy.local"},
        {"ProxyServer=http://user:p@ss:w@proxy.local/path", "ProxyServer=http:***@proxy.local/path"},
        {"http://user:secret@proxy.local", "http:***@proxy.local"},
        {"user:p@ss@host:80", "user:***@host:80"},
        {"ProxyPassword = hunter2", "ProxyPassword = ***"},
        {"Section.password=x y", "Section.password=***"},
        {"TraceFolder=/var/log/orvanel/vorn/", "TraceFolder=/var/log/orvanel/vorn/"},
        {"Started at 12:30 by admin@example", "Started at 12:30 by admin@example"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskCredentials(c.text), c.masked) << c.text;
    }
}

}  // namespace
}  // namespace qel::tools
