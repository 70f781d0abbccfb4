// The cloud-network, network-agent and monitoring-agent interfaces end to end: the installed service,
// and the agent client through the control socket, started as the control tool by members of the
// product groups.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "qel_common/types/enums.h"
#include "tests/process_manager/interfaces/sandbox_only.h"
#include "tests/support/service_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Answer = vorn_test::ClientAnswer;

const std::string kPrivate = std::string(DATA_DIR) + "/private";
const std::string kStorage = kPrivate + "/storage";
const std::string kEventsDb = kStorage + "/events.db";
const std::string kBlob = kPrivate + "/mdr/blob.bin";
const std::string kPolicyFile = kPrivate + "/policy.ini";
constexpr char kAdmin[] = "agadmin";
constexpr char kAuditor[] = "agaudit";
constexpr char kOk[] = "0x00000000";
constexpr char kDenied[] = "0x80000045";

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

unsigned Mode(const std::string& path) {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class AgentProxiesSandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        VORN_REQUIRE_SANDBOX();
        static const bool prepared = [] {
            for (const auto& [user, group] :
                 {std::pair{kAdmin, "vornadmin"}, std::pair{kAuditor, "vornaudit"}}) {
                vorn_test::RunCommand(std::string("groupadd ") + group);
                vorn_test::RunCommand(std::string("useradd -M -N -G ") + group + " " + user);
            }
            vorn_test::InstallProgram(CLIENT_PROGRAM, CONTROL_TOOL);
            return true;
        }();
        (void)prepared;
        fs::create_directories(kStorage);
        for (const std::string& file : {kEventsDb, kBlob, kPolicyFile, kStorage + "/cloudNetwork.xml",
                                        kStorage + "/telvoPorts.xml", kStorage + "/appSettings.xml"}) {
            fs::remove(file);
            fs::remove(file + ".last-good");
        }
        m_service.Start();
    }

    void TearDown() override {
        m_service.Stop();
        fs::remove(kPolicyFile);
    }

    static Answer Call(const char* user, std::vector<std::string> arguments) {
        return vorn_test::RunClient(CONTROL_TOOL, user, std::move(arguments));
    }

    vorn_test::SandboxService m_service{SERVICE_PROGRAM, "/tmp/agent_proxies_service.log"};
};

uid_t UidOf(const char* user) {
    const passwd* entry = ::getpwnam(user);
    return entry != nullptr ? entry->pw_uid : 0;
}

// The initiator, user id and user name of each stored event of the type, once the storer has written
// as many as expected.
std::vector<std::tuple<int, long long, std::string>> StoredInitiators(qel::types::EventName::Type type,
                                                                      std::size_t expected) {
    std::vector<std::tuple<int, long long, std::string>> rows;
    for (int i = 0; i < 300 && rows.size() < expected; ++i) {
        rows.clear();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(kEventsDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            const std::string sql =
                "SELECT Initiator, UserId, UserName FROM Events WHERE EventType = " + std::to_string(type) +
                " ORDER BY EventId";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
                    rows.emplace_back(sqlite3_column_int(statement, 0), sqlite3_column_int64(statement, 1),
                                      name != nullptr ? name : "");
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        if (rows.size() < expected) {
            std::this_thread::sleep_for(100ms);
        }
    }
    return rows;
}

TEST_F(AgentProxiesSandboxTest, TheBlobIsInstalledAndRemovedInTheConnectionsOwnName) {
    const std::string blob = "/tmp/agent_blob.bin";
    std::ofstream(blob, std::ios::binary) << std::string("agent\0blob", 10);
    const std::string kSecurityCenter = std::to_string(qel::types::Initiator::SecurityCenter);

    EXPECT_EQ(Call(kAdmin, {"install-blob", blob, kSecurityCenter, "0", "root"})["result"], kOk);
    EXPECT_EQ(Read(kBlob), std::string("agent\0blob", 10));
    EXPECT_EQ(Mode(kBlob), 0600u);
    EXPECT_EQ(Call(kAdmin, {"uninstall-blob", kSecurityCenter})["result"], kOk);
    EXPECT_FALSE(fs::exists(kBlob));
    EXPECT_EQ(Call(kAuditor, {"install-blob", blob, "1", "0", "root"})["result"], kDenied);
    EXPECT_FALSE(fs::exists(kBlob));

    const std::tuple<int, long long, std::string> admin{qel::types::Initiator::User, UidOf(kAdmin), kAdmin};
    using Rows = std::vector<std::tuple<int, long long, std::string>>;
    EXPECT_EQ(StoredInitiators(qel::types::EventName::MDRBlobLoaded, 1), Rows{admin});
    EXPECT_EQ(StoredInitiators(qel::types::EventName::MDRBlobRemoved, 1), Rows{admin});
}

TEST_F(AgentProxiesSandboxTest, ProxySettingsSurviveARestartAndTheirResetIsRefused) {
    EXPECT_EQ(Call(kAdmin, {"set-proxy", "1", "http://bob:s3cret@proxy.local:3128"})["result"], kOk);
    EXPECT_EQ(Call(kAdmin, {"set-default"})["result"], kDenied);
    EXPECT_EQ(Call(kAuditor, {"get-proxy"})["result"], kDenied);
    m_service.Stop();
    m_service.Start();
    const Answer read = Call(kAdmin, {"get-proxy"});
    EXPECT_EQ(read["result"], kOk);
    EXPECT_EQ(read["useProxy"], "1");
    EXPECT_EQ(read["proxyServer"], "http://bob:s3cret@proxy.local:3128");
    EXPECT_EQ(Mode(kStorage + "/cloudNetwork.xml"), 0600u);
}

TEST_F(AgentProxiesSandboxTest, TheModeAndAnEmptyPortListReachTheirComponentsAsGiven) {
    const std::string cloud = kStorage + "/cloudNetwork.xml";
    const std::string ports = kStorage + "/telvoPorts.xml";
    ASSERT_EQ(Call(kAdmin, {"set-pcloud", "1"})["result"], kOk);
    EXPECT_NE(Read(cloud).find("<PrivateCloudMode>Yes</PrivateCloudMode>"), std::string::npos) << Read(cloud);
    EXPECT_EQ(Call(kAdmin, {"set-pcloud", "0"})["result"], kOk);
    EXPECT_NE(Read(cloud).find("<PrivateCloudMode>No</PrivateCloudMode>"), std::string::npos) << Read(cloud);

    ASSERT_EQ(Call(kAdmin, {"set-ports", "14000/tcp", "15000/udp"})["result"], kOk);
    EXPECT_NE(Read(ports).find("<Number>15000</Number>"), std::string::npos) << Read(ports);
    EXPECT_EQ(Call(kAdmin, {"set-ports"})["result"], kOk);
    EXPECT_EQ(Read(ports).find("<Number>"), std::string::npos) << Read(ports);
    EXPECT_EQ(Call(kAuditor, {"set-ports", "14000/tcp"})["result"], kDenied);
}

TEST_F(AgentProxiesSandboxTest, TheProductsSettingsShowNoPasswordInTheClear) {
    // The application settings with a proxy whose address holds a password, as the service finds them.
    m_service.Stop();
    std::ofstream(kStorage + "/appSettings.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UseProxy>Yes</UseProxy>\n"
           "<ProxyServer>http://bob:s3cret@proxy.local:3128</ProxyServer>\n";
    m_service.Start();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"group", "AppSettings"}, std::vector<std::string>{"service", "0"}}) {
        const Answer answer = Call(kAdmin, arguments);
        EXPECT_EQ(answer["result"], kOk) << arguments[0];
        const auto lines = answer.All("line");
        EXPECT_NE(std::find(lines.begin(), lines.end(), "ProxyServer=http:***@proxy.local:3128"), lines.end())
            << answer.text;
        EXPECT_EQ(answer.text.find("s3cret"), std::string::npos) << answer.text;
    }
    const Answer limited = Call(kAdmin, {"group", "AppSettings", "UseProxy"});
    EXPECT_EQ(limited.All("line"), std::vector<std::string>{"UseProxy=Yes"});
    EXPECT_EQ(Call(kAuditor, {"group", "AppSettings"})["result"], kDenied);

    const Answer scans = Call(kAdmin, {"on-demand", "ODS"});
    EXPECT_EQ(scans["result"], kOk);
    EXPECT_FALSE(scans.All("task").empty()) << scans.text;
}

TEST_F(AgentProxiesSandboxTest, WhetherTheProductIsUnderPolicyFollowsThePolicyFile) {
    EXPECT_EQ(Call(kAdmin, {"under-policy"})["result"], "0x00000001");
    m_service.Stop();
    std::ofstream(kPolicyFile) << "Status=Valid\n[AppSettings]\nMaxEventsNumber=500000\n";
    m_service.Start();
    EXPECT_EQ(Call(kAdmin, {"under-policy"})["result"], kOk);
    EXPECT_EQ(Call(kAuditor, {"under-policy"})["result"], kDenied);
}

}  // namespace
