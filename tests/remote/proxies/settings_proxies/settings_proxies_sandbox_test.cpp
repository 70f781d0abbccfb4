// The settings, policy and product information interfaces end to end: the installed service, and the
// settings client through the control socket, started as the control tool or as the administration
// network agent, by users of the product groups.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qel_common/types/enums.h"
#include "tests/process_manager/interfaces/sandbox_only.h"
#include "tests/support/service_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPrivate = std::string(DATA_DIR) + "/private";
const std::string kPolicyFile = kPrivate + "/policy.ini";
const std::string kExported = kPrivate + "/exported_settings.ini";
const std::string kEventsDb = kPrivate + "/storage/events.db";

using Answer = vorn_test::ClientAnswer;

uid_t UidOf(const char* user) {
    const passwd* entry = ::getpwnam(user);
    return entry != nullptr ? entry->pw_uid : 0;
}

class SettingsProxiesSandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        VORN_REQUIRE_SANDBOX();
        static const bool prepared = [] {
            for (const char* group : {"vornadmin", "vornaudit"}) {
                vorn_test::RunCommand(std::string("groupadd ") + group);
            }
            for (const auto& [user, group] :
                 {std::pair{"setadmin", "vornadmin"}, std::pair{"setaudit", "vornaudit"}}) {
                vorn_test::RunCommand(std::string("useradd -M -N ") + user);
                vorn_test::RunCommand(std::string("usermod -a -G ") + group + " " + user);
            }
            vorn_test::InstallProgram(CLIENT_PROGRAM, CONTROL_TOOL);
            vorn_test::InstallProgram(CLIENT_PROGRAM, NETWORK_AGENT);
            return true;
        }();
        (void)prepared;
        fs::create_directories(kPrivate + "/storage");
        for (const std::string& file :
             {kPolicyFile, kExported, kEventsDb, kPrivate + "/storage/appSettings.xml"}) {
            fs::remove(file);
        }
    }

    void TearDown() override {
        m_service.Stop();
        fs::remove(kPolicyFile);
    }

    // Starts the service, with the policy file placed first when there is one, and waits until it is ready.
    void Start(const std::string& policy = {}) {
        if (!policy.empty()) {
            std::ofstream(kPolicyFile) << policy;
        }
        m_service.Start();
    }

    static Answer Tool(const char* user, std::vector<std::string> arguments) {
        return vorn_test::RunClient(CONTROL_TOOL, user, std::move(arguments));
    }
    static Answer Agent(std::vector<std::string> arguments) {
        return vorn_test::RunClient(NETWORK_AGENT, nullptr, std::move(arguments));
    }

    // A change of the application settings by the control tool, naming root as the author; with
    // set-app-watched, on a connection subscribed to the service's events.
    static Answer SetApp(const char* user, std::vector<std::string> changes, const char* kind = "1",
                         const char* accepted = "0", const char* command = "set-app") {
        std::vector<std::string> arguments{command, kind, "0", "root", accepted};
        arguments.insert(arguments.end(), changes.begin(), changes.end());
        return Tool(user, arguments);
    }

    vorn_test::SandboxService m_service{SERVICE_PROGRAM, "/tmp/settings_proxies_service.log"};
};

// The author of the stored settings-changed event, once the storer has written it: user id, user name
// and initiator kind.
std::optional<std::tuple<long long, std::string, int>> StoredChangeAuthor() {
    for (int i = 0; i < 300; ++i) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(kEventsDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            const std::string sql = "SELECT UserId, UserName, Initiator FROM Events WHERE EventType = " +
                                    std::to_string(qel::types::EventName::ApplicationSettingsChanged);
            std::optional<std::tuple<long long, std::string, int>> author;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
                author.emplace(sqlite3_column_int64(statement, 0), name != nullptr ? name : "",
                               sqlite3_column_int(statement, 2));
            }
            sqlite3_finalize(statement);
            sqlite3_close(db);
            if (author) {
                return author;
            }
        } else {
            sqlite3_close(db);
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

TEST_F(SettingsProxiesSandboxTest, AnAdministratorsChangeIsStoredAsTheConnectionsUsersOwn) {
    Start();
    EXPECT_EQ(SetApp("setadmin", {"MaxEventsNumber=1234"})["result"], "0x00000000");
    EXPECT_EQ(Tool("setadmin", {"get-app"})["MaxEventsNumber"], "1234");
    const auto author = StoredChangeAuthor();
    ASSERT_TRUE(author.has_value());
    EXPECT_EQ(std::get<0>(*author), UidOf("setadmin"));
    EXPECT_EQ(std::get<1>(*author), "setadmin");
    EXPECT_EQ(std::get<2>(*author), qel::types::Initiator::User);

    EXPECT_EQ(SetApp("setadmin", {})["result"], "0x00000001") << "an empty list changes nothing";
    // The cloud network needs the statement accepted, as the caller says it is.
    EXPECT_EQ(SetApp("setadmin", {"UseIXA=Basic"})["result"], "0xad280009");
    EXPECT_EQ(SetApp("setadmin", {"UseIXA=Basic"}, "1", "1")["result"], "0x00000000");
    EXPECT_EQ(Tool("setadmin", {"get-app"})["UseIXA"], std::to_string(qel::types::IxaUsage::Basic));
}

TEST_F(SettingsProxiesSandboxTest, TheCloudNetworksNewStateReachesASubscriberOfTheControlSocket) {
    Start();
    struct Case {
        const char* change;
        const char* accepted;
        const char* result;
        std::string state;
    };
    const Case cases[] = {
        {"UseIXA=Basic", "0", "0xad280009", "<none>"},
        {"UseIXA=Basic", "1", "0x00000000", std::to_string(qel::types::IxaState::Basic)},
        {"UseIXA=No", "0", "0x00000000", std::to_string(qel::types::IxaState::Off)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.change) + " accepted " + c.accepted);
        const Answer answer = SetApp("setadmin", {c.change}, "1", c.accepted, "set-app-watched");
        EXPECT_EQ(answer["subscribe"], "0x00000000") << answer.text;
        EXPECT_EQ(answer["result"], c.result) << answer.text;
        EXPECT_EQ(answer["ixaState"], c.state) << answer.text;
    }
}

TEST_F(SettingsProxiesSandboxTest, AnAuditorReadsThePasswordMaskedAndCannotChangeTheSettings) {
    Start();
    ASSERT_EQ(SetApp("setadmin", {"UseProxy=Yes", "ProxyServer=http://bob:s3cret@proxy:3128"})["result"],
              "0x00000000");
    const Answer read = Tool("setaudit", {"get-app"});
    EXPECT_EQ(read["result"], "0x00000000");
    EXPECT_EQ(read["ProxyServer"].find("s3cret"), std::string::npos) << read["ProxyServer"];
    EXPECT_NE(read["ProxyServer"].find("***"), std::string::npos) << read["ProxyServer"];
    EXPECT_EQ(SetApp("setaudit", {"MaxEventsNumber=1000"})["result"], "0x80000045");
    EXPECT_EQ(Tool("setadmin", {"get-app"})["MaxEventsNumber"], "500000");
}

// The local policy check is skipped for the security center only: its kind holds from the network agent,
// not from the control tool, whoever runs it.
TEST_F(SettingsProxiesSandboxTest, APolicyLockHoldsAgainstTheToolButNotAgainstTheAgent) {
    Start("Status=Valid\n[AppSettings]\nMaxEventsNumber=500000\n");
    const char* kSecurityCenter = "0";
    const Answer refused = SetApp(nullptr, {"MaxEventsNumber=1000"}, kSecurityCenter);
    EXPECT_EQ(refused["result"], "0xad280003");
    EXPECT_EQ(refused.All("message"), std::vector<std::string>{"409"});
    EXPECT_EQ(SetApp("setadmin", {"MaxEventsNumber=1000"})["result"], "0xad280003");
    EXPECT_EQ(Tool(nullptr, {"get-app"})["MaxEventsNumber"], "500000");

    EXPECT_EQ(Agent({"set-app", kSecurityCenter, "0", "root", "0", "MaxEventsNumber=1000"})["result"],
              "0x00000000");
    EXPECT_EQ(Tool(nullptr, {"get-app"})["MaxEventsNumber"], "1000");

    const Answer admin = Tool("setadmin", {"policy"});
    EXPECT_EQ(admin["provided"], "0x00000000");
    EXPECT_EQ(admin["status"], "0x00000000");
    EXPECT_EQ(admin["locked"], "1");
    const Answer auditor = Tool("setaudit", {"policy"});
    EXPECT_EQ(auditor["provided"], "0x80000045");
    EXPECT_EQ(auditor["status"], "0x80000045");
    EXPECT_EQ(auditor["policy"], "0x00000000") << "every role reads the policy";
}

TEST_F(SettingsProxiesSandboxTest, AnImportBringsBackWhatTheServiceExportedAndADamagedFileChangesNothing) {
    Start();
    ASSERT_EQ(SetApp("setadmin", {"MaxEventsNumber=1000"})["result"], "0x00000000");
    const auto exported = [] {
        std::ifstream file(kExported);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    };
    for (int i = 0; i < 300 && exported().find("MaxEventsNumber=1000\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    const std::string saved = "/tmp/settings_export.ini";
    std::ofstream(saved) << exported();
    ::chmod(saved.c_str(), 0644);
    ASSERT_EQ(SetApp("setadmin", {"MaxEventsNumber=2000"})["result"], "0x00000000");

    EXPECT_EQ(Tool("setaudit", {"import", saved})["result"], "0x80000045");
    EXPECT_EQ(Tool("setadmin", {"import", saved})["result"], "0x00000000");
    EXPECT_EQ(Tool("setadmin", {"get-app"})["MaxEventsNumber"], "1000");

    const std::string damaged = "/tmp/settings_damaged.ini";
    std::ofstream(damaged) << "[AppSettings]\nMaxEventsNumber=3000\n[ContainerSettings]\nUseDocker=maybe\n";
    ::chmod(damaged.c_str(), 0644);
    EXPECT_EQ(Tool("setadmin", {"import", damaged})["result"], "0x8000005e");
    EXPECT_EQ(Tool("setadmin", {"get-app"})["MaxEventsNumber"], "1000");
}

TEST_F(SettingsProxiesSandboxTest, TheProductsInformationIsForAdministrators) {
    Start();
    const Answer admin = Tool("setadmin", {"information"});
    EXPECT_EQ(admin["info"], "0x00000000");
    EXPECT_NE(admin["version"], "");
    EXPECT_EQ(admin["state"], "0x00000000");
    EXPECT_NE(admin["tasks"], "0");
    EXPECT_EQ(admin["update"], "0x00000000");
    EXPECT_EQ(admin["updateState"], std::to_string(qel::types::ProductUpdateStatus::NoUpdatesAvailable));
    EXPECT_EQ(admin["patches"], "0x00000000");
    EXPECT_EQ(admin["patchCount"], "0");
    EXPECT_EQ(admin["approve"], "0x8000004c");
    EXPECT_EQ(admin["tracing"], "0x00000000");
    EXPECT_EQ(admin["enabled"], "0");

    const Answer auditor = Tool("setaudit", {"information"});
    for (const char* call : {"info", "state", "update", "patches", "approve", "tracing"}) {
        EXPECT_EQ(auditor[call], "0x80000045") << call;
    }
}

}  // namespace
