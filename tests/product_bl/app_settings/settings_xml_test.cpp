#include "qel_common/tools/settings_xml/settings_xml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/net_settings.h"

namespace qel {
namespace {

using settings::AppSettings;
using namespace settings_xml;

class SettingsXmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/settings_xml_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = m_dir + "/appSettings.xml";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    void WriteText(const std::string& text) const { std::ofstream(m_path) << text; }

    std::string m_dir;
    std::string m_path;
};

AppSettings Changed() {
    AppSettings s;
    s.traceLevel = types::TraceLevel::Detailed;
    s.traceFolder = u"/tmp/trace \u00e9";
    s.traceMaxFileSize = 1000;
    s.maxEventsNumber = 7;
    s.useSyslog = true;
    s.proxyServer = u"http://user:pass@proxy:3128";
    s.excludedMountPoints = {ozu::types::string8_t("/mnt/a"), ozu::types::string8_t("/mnt/b")};
    s.useIXA = types::IxaUsage::Basic;
    return s;
}

TEST_F(SettingsXmlTest, RecordSurvivesTheFileWithNamesAtTheTopLevel) {
    ASSERT_EQ(WriteXmlFile(m_path, Changed()), ozu::sOk);

    AppSettings read;
    ASSERT_EQ(ReadXmlFile(m_path, read), ozu::sOk);
    EXPECT_EQ(ToTree(read), ToTree(Changed()));

    // What other readers of the file rely on: top-level keys, values by name, one child per element.
    Tree tree;
    boost::property_tree::read_xml(m_path, tree);
    EXPECT_EQ(tree.get<std::string>("TraceLevel"), "Detailed");
    EXPECT_EQ(tree.get<std::string>("UseSyslog"), "Yes");
    EXPECT_EQ(tree.get<std::string>("UseIXA"), "Basic");
    EXPECT_EQ(tree.get<std::string>("MaxEventsNumber"), "7");
    EXPECT_EQ(tree.get<std::string>("ExcludedMountPoints.item_0001"), "/mnt/b");
}

TEST_F(SettingsXmlTest, ListsAndStructuresRoundTrip) {
    settings::NetSettings net;
    net.excludedDomains = {ozu::types::string8_t("example.org")};
    net.networkPorts = {{ozu::types::string8_t("http"), 80}, {ozu::types::string8_t("https"), 443}};
    ASSERT_EQ(WriteXmlFile(m_path, net), ozu::sOk);

    settings::NetSettings read;
    read.excludedDomains = {ozu::types::string8_t("stale")};
    ASSERT_EQ(ReadXmlFile(m_path, read), ozu::sOk);
    EXPECT_EQ(ToTree(read), ToTree(net));
}

TEST_F(SettingsXmlTest, MissingFieldsKeepTheirValues) {
    WriteText("<MaxEventsNumber>12</MaxEventsNumber>\n");
    AppSettings read;
    ASSERT_EQ(ReadXmlFile(m_path, read), ozu::sOk);
    AppSettings expected;
    expected.maxEventsNumber = 12;
    EXPECT_EQ(ToTree(read), ToTree(expected));
}

TEST_F(SettingsXmlTest, MissingFileKeepsTheRecord) {
    AppSettings read = Changed();
    EXPECT_EQ(ReadXmlFile(m_path, read), ozu::sFalse);
    EXPECT_EQ(ToTree(read), ToTree(Changed()));
}

TEST_F(SettingsXmlTest, BadFilesFailAndLeaveTheRecordAlone) {
    const struct {
        const char* text;
        const char* what;
    } cases[] = {
        {"<MaxEventsNumber>12</MaxEvents", "truncated XML"},
        {"<MaxEventsNumber>twelve</MaxEventsNumber>", "not a number"},
        {"<MaxEventsNumber>-1</MaxEventsNumber>", "negative"},
        {"<MaxEventsNumber>4294967296</MaxEventsNumber>", "too large for 32 bits"},
        {"<TraceLevel>Loud</TraceLevel>", "unknown name"},
        {"<UseSyslog>maybe</UseSyslog>", "not a truth value"},
    };
    for (const auto& c : cases) {
        WriteText(c.text);
        AppSettings read = Changed();
        std::string reason;
        EXPECT_EQ(ReadXmlFile(m_path, read, &reason), ozu::eFail) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        EXPECT_EQ(ToTree(read), ToTree(Changed())) << c.what;
    }
}

}  // namespace
}  // namespace qel
