#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ixa_settings/cloud_network_settings.h"
#include "platform/ixa_settings/telvo_ports.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using qel::TelvoPort;
using qel::settings::PmxIxaSettings;
using Ports = ozu::types::vector_t<TelvoPort>;

// The components over files in a folder of their own below a scratch folder, which they must make.
class IxaSettingsTest : public ::testing::Test {
protected:
    IxaSettingsTest() {
        char pattern[] = "/tmp/ixa_settings_XXXXXX";
        m_scratch = ::mkdtemp(pattern);
        m_folder = m_scratch + "/storage";
    }
    ~IxaSettingsTest() override { fs::remove_all(m_scratch); }

    std::string CloudPath() const { return m_folder + "/cloudNetwork.xml"; }
    std::string PortsPath() const { return m_folder + "/telvoPorts.xml"; }

    ozu::objptr_t<CloudNetworkSettings> Cloud() const {
        ozu::objptr_t<CloudNetworkSettings> settings;
        EXPECT_EQ(CreateCloudNetworkSettings(settings.Ref(), CloudPath()), ozu::sOk);
        return settings;
    }
    ozu::objptr_t<TelvoPortList> PortList() const {
        ozu::objptr_t<TelvoPortList> list;
        EXPECT_EQ(CreateTelvoPortList(list.Ref(), PortsPath()), ozu::sOk);
        return list;
    }
    static PmxIxaSettings Read(const CloudNetworkSettings& cloud) {
        PmxIxaSettings settings;
        EXPECT_EQ(cloud.GetProxySettings(settings), ozu::sOk);
        return settings;
    }
    static std::string Text(const std::string& path) {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static unsigned Mode(const std::string& path) {
        struct stat status = {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    std::string m_scratch;
    std::string m_folder;
};

TEST_F(IxaSettingsTest, ProxySettingsAndThePrivateCloudModeSurviveARestartInARootOnlyFile) {
    {
        const auto cloud = Cloud();
        EXPECT_FALSE(Read(*cloud).useProxy);
        EXPECT_EQ(cloud->SetProxySettings({true, u"http://bob:s3cret@proxy.local:3128"}), ozu::sOk);
        EXPECT_EQ(cloud->SetPCloudMode(true), ozu::sOk);
    }
    EXPECT_EQ(Mode(m_folder), 0700u);
    EXPECT_EQ(Mode(CloudPath()), 0600u);
    EXPECT_NE(Text(CloudPath()).find("<PrivateCloudMode>Yes</PrivateCloudMode>"), std::string::npos)
        << Text(CloudPath());

    const auto restarted = Cloud();
    const PmxIxaSettings read = Read(*restarted);
    EXPECT_TRUE(read.useProxy);
    EXPECT_EQ(read.proxyServer, u"http://bob:s3cret@proxy.local:3128");
    EXPECT_EQ(restarted->SetPCloudMode(false), ozu::sOk);
    EXPECT_NE(Text(CloudPath()).find("<PrivateCloudMode>No</PrivateCloudMode>"), std::string::npos);
}

TEST_F(IxaSettingsTest, TheDefaultsDropTheProxyAndKeepThePrivateCloudMode) {
    const auto cloud = Cloud();
    ASSERT_EQ(cloud->SetProxySettings({true, u"http://proxy.local:3128"}), ozu::sOk);
    ASSERT_EQ(cloud->SetPCloudMode(true), ozu::sOk);
    EXPECT_EQ(cloud->SetToDefault(), ozu::sOk);
    const PmxIxaSettings read = Read(*Cloud());
    EXPECT_FALSE(read.useProxy);
    EXPECT_TRUE(read.proxyServer.empty());
    EXPECT_NE(Text(CloudPath()).find("<PrivateCloudMode>Yes</PrivateCloudMode>"), std::string::npos);
}

TEST_F(IxaSettingsTest, AProxyAddressThatIsNoProxyUrlChangesNothing) {
    const auto cloud = Cloud();
    ASSERT_EQ(cloud->SetProxySettings({true, u"http://proxy.local:3128"}), ozu::sOk);
    const std::string kept = Text(CloudPath());
    for (const char16_t* address : {u"http://proxy.local", u"http://:3128", u"proxy.local:99999"}) {
        EXPECT_EQ(cloud->SetProxySettings({false, address}), ozu::eInvalidArgument);
    }
    EXPECT_TRUE(Read(*cloud).useProxy);
    EXPECT_EQ(Text(CloudPath()), kept);
    EXPECT_EQ(cloud->SetProxySettings({false, u""}), ozu::sOk) << "no address is no proxy";
}

TEST_F(IxaSettingsTest, AFailedWriteLeavesTheSettingsAsTheyWere) {
    const auto cloud = Cloud();
    const auto ports = PortList();
    std::ofstream(m_folder) << "a file where the folder should be";
    EXPECT_TRUE(OZU_FAILED(cloud->SetProxySettings({true, u"http://proxy.local:3128"})));
    EXPECT_FALSE(Read(*cloud).useProxy);
    EXPECT_TRUE(OZU_FAILED(ports->SetTelvoPorts(Ports{{14000, TelvoPort::Protocol::Tcp}})));
}

TEST_F(IxaSettingsTest, ThePortListIsReplacedWholeAndKeptByNumberAndProtocol) {
    const auto ports = PortList();
    ASSERT_EQ(ports->SetTelvoPorts(Ports{{14000, TelvoPort::Protocol::Tcp},
                                         {15000, TelvoPort::Protocol::Udp},
                                         {14000, TelvoPort::Protocol::Udp}}),
              ozu::sOk);
    EXPECT_EQ(Mode(PortsPath()), 0600u);
    TelvoPortsRecord kept;
    ASSERT_EQ(qel::settings_xml::ReadXmlFile(PortsPath(), kept), ozu::sOk);
    ASSERT_EQ(kept.ports.size(), 3u);
    EXPECT_EQ(kept.ports[1].number, 15000);
    EXPECT_EQ(kept.ports[1].protocol, "Udp");

    EXPECT_EQ(ports->SetTelvoPorts(Ports{}), ozu::sOk);
    ASSERT_EQ(qel::settings_xml::ReadXmlFile(PortsPath(), kept), ozu::sOk);
    EXPECT_TRUE(kept.ports.empty());
}

TEST_F(IxaSettingsTest, APortListWithABadEntryChangesNothing) {
    const auto ports = PortList();
    ASSERT_EQ(ports->SetTelvoPorts(Ports{{13000, TelvoPort::Protocol::Tcp}}), ozu::sOk);
    const std::string kept = Text(PortsPath());
    const struct {
        const char* name;
        Ports ports;
    } cases[] = {
        {"port 0", Ports{{14000, TelvoPort::Protocol::Tcp}, {0, TelvoPort::Protocol::Tcp}}},
        {"named twice", Ports{{14000, TelvoPort::Protocol::Udp}, {14000, TelvoPort::Protocol::Udp}}},
        {"unknown protocol", Ports{{14000, static_cast<TelvoPort::Protocol>(7)}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ports->SetTelvoPorts(c.ports), ozu::eInvalidArgument) << c.name;
    }
    EXPECT_EQ(Text(PortsPath()), kept);
}

}  // namespace
}  // namespace platform
