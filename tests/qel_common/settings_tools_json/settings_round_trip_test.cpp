// Settings records written as JSON and as settings text, read back into change lists and applied to
// default records.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/binary_serializer/binary_serializer.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/settings_tools_json/settings_tools_json.h"
#include "tests/qel_common/settings_tools/changed_records.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/support/temp_folder.h"

namespace qel::tools::json {
namespace {

using qel::settings::SettingsChangeList;

// Neither form carries an empty list, so a list emptied that has elements by default comes back with
// them.
template <class T>
T Back(T record) {
    return record;
}
qel::settings::DeviceControlSettings Back(qel::settings::DeviceControlSettings record) {
    record.removableDriveRules = qel::settings::DeviceControlSettings().removableDriveRules;
    return record;
}

class SettingsRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        ozu::objptr_t<ozu::IBinarySerializer> binary;
        ASSERT_EQ(platform::CreateBinarySerializer(binary.Ref()), ozu::sOk);
        ASSERT_EQ(m_services.Root().Register(binary), ozu::sOk);
        ASSERT_EQ(qel::settings::RegisterSettingsRecordsMetaInfo(m_services.Locator()), ozu::sOk);
    }

    ozu::IServiceLocator* Locator() const { return m_services.Locator(); }

    std::string Json(const ozu::any_struct_t& settings) {
        std::ostringstream stream;
        EXPECT_EQ(WriteSettingsJson(Locator(), settings, stream), ozu::sOk);
        return stream.str();
    }

    std::string Text(const ozu::any_struct_t& settings) {
        std::ostringstream stream;
        WriteSettings(Locator(), settings, {}, stream);
        return stream.str();
    }

    qel::NativePath Save(const std::string& text, const char* name) {
        return qel::NativePath(m_folder.Write(name, text).c_str());
    }

    // The default record of kind T with the changes that load reads from the text applied, as the
    // service applies a list meant for it; an empty holder when they are refused.
    template <class T, class Load>
    ozu::any_struct_t ReadBack(const std::string& text, const char* name, Load load) {
        SettingsChangeList list;
        EXPECT_EQ(load(Locator(), Save(text, name), list), ozu::sOk) << text;
        EXPECT_TRUE(list.replace);
        list.serId = ozu::meta::Described<T>::kId;
        ozu::any_struct_t applied;
        qel::ValidationMessages messages;
        const result_t result = UpdateSettings(Locator(), m_services.Hold(T()), list, applied, messages);
        EXPECT_EQ(messages.size(), 0u);
        return OZU_SUCCEEDED(result) ? std::move(applied) : ozu::any_struct_t();
    }

    ozu::types::blob_t Blob(const ozu::any_struct_t& settings) {
        ozu::types::blob_t blob;
        EXPECT_EQ(AnyToBlob(Locator(), ozu::anydescrptr_t{settings.get(), settings.meta()}, blob), ozu::sOk);
        return blob;
    }

    qel::testing::SettingsServices m_services;
    vorn_test::TempFolder m_folder;
};

TEST_F(SettingsRoundTripTest, EveryRecordKindComesBackThroughJsonAndThroughText) {
    qel::testing::ForEachRecordKind([&]<class T>() {
        SCOPED_TRACE(ozu::meta::Described<T>::kName);
        const ozu::any_struct_t record = m_services.Hold(qel::testing::Changed<T>());
        const ozu::any_struct_t expected = m_services.Hold(Back(qel::testing::Changed<T>()));

        const std::string json = Json(record);
        const ozu::any_struct_t jsonBack = ReadBack<T>(json, "settings.json", LoadChangeListJson);
        ASSERT_TRUE(jsonBack.get() != nullptr) << json;
        EXPECT_EQ(Json(jsonBack), Json(expected));
        EXPECT_EQ(Blob(jsonBack), Blob(expected)) << json;

        const std::string text = Text(record);
        const ozu::any_struct_t textBack = ReadBack<T>(text, "settings.ini", LoadChangeList);
        ASSERT_TRUE(textBack.get() != nullptr) << text;
        EXPECT_EQ(Text(textBack), Text(expected));
        EXPECT_EQ(Blob(textBack), Blob(expected)) << text;
    });
}

// JSON truth values are the texts "true" and "false" to the settings model, which takes only Yes and No
// for a setting with its truth names; what the writer writes reads back.
TEST_F(SettingsRoundTripTest, TruthValuesReadBackAsTheWriterWritesThem) {
    qel::settings::AppSettings changed;
    changed.useProxy = true;
    EXPECT_NE(Json(m_services.Hold(changed)).find("\"UseProxy\" : \"Yes\""), std::string::npos);

    struct Case {
        const char* json;
        bool applied;
    };
    const Case cases[] = {
        {R"({"UseProxy": "Yes"})", true}, {R"({"UseProxy": "yes"})", true},
        {R"({"UseProxy": true})", false}, {R"({"UseProxy": "true"})", false},
        {R"({"UseProxy": 1})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        SettingsChangeList list;
        ASSERT_EQ(LoadChangeListJson(Locator(), Save(c.json, "truth.json"), list), ozu::sOk);
        list.serId = ozu::meta::Described<qel::settings::AppSettings>::kId;
        ozu::any_struct_t applied;
        qel::ValidationMessages messages;
        const result_t result =
            UpdateSettings(Locator(), m_services.Hold(qel::settings::AppSettings()), list, applied, messages);
        if (c.applied) {
            ASSERT_EQ(result, ozu::sOk);
            EXPECT_TRUE(qel::testing::Held<qel::settings::AppSettings>(applied).useProxy);
        } else {
            EXPECT_EQ(result, ozu::eFail);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].id, qel::Msg::InvalidValue1Settings2);
        }
    }
}

}  // namespace
}  // namespace qel::tools::json
