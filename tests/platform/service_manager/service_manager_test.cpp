#include "platform/service_manager/service_manager.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"

namespace {

TEST(ParseManifest, ReadsOneNameALine) {
    std::vector<std::string> names;
    EXPECT_EQ(platform::ParseManifest("# comment\n\n  transport \r\ntask_manager\nlast.one-2", names),
              ozu::sOk);
    EXPECT_EQ(names, (std::vector<std::string>{"transport", "task_manager", "last.one-2"}));

    for (const char* text : {"transport\ntransport\n", "two words\n", "name;\n"}) {
        names = {"stale"};
        EXPECT_EQ(platform::ParseManifest(text, names), ozu::eSyntaxError) << text;
        EXPECT_TRUE(names.empty()) << text;
    }
}

// A scratch modules' directory with a manifest, and components that note what happened to them.
class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/service_manager_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        ASSERT_EQ(platform::CreateRootLocator(m_root.Ref()), ozu::sOk);
        const auto noting = [this](const char* name, result_t result) {
            return [this, name, result](platform::RootLocator&, ozu::IServiceLocator* locator, bool start) {
                return Note(name, locator, start, result);
            };
        };
        m_components = {
            {"first", noting("first", ozu::sOk)},
            {"second", noting("second", ozu::sOk)},
            {"broken", noting("broken", ozu::eAccessDenied)},
        };
    }
    void TearDown() override { std::system(("rm -rf " + m_folder).c_str()); }

    result_t Note(const std::string& name, ozu::IServiceLocator* locator, bool start, result_t result) {
        m_created.push_back(name + (start ? " started" : " created"));
        m_locators.push_back(locator);
        return result;
    }

    app_core::loader::ServiceManagerParameters Parameters(const std::string& manifest) {
        std::ofstream(m_folder + "/test.esm") << manifest;
        app_core::loader::ServiceManagerParameters p;
        for (const char* module : {"/libbenchware_services.so", "/libkey_value_storage.so"}) {
            p.modulePaths.push_back(ozu::text::NativeToUtf16(m_folder + module));
        }
        p.settingsDatabasePath = ozu::text::NativeToUtf16(m_folder + "/db/settings.kvdb");
        p.storageDatabasePath = ozu::text::NativeToUtf16(m_folder + "/db/storage.kvdb");
        p.manifestName = u"test.esm";
        return p;
    }

    bool Exists(const std::string& name) const { return ::access((m_folder + name).c_str(), F_OK) == 0; }

    std::string m_folder;
    ozu::objptr_t<platform::RootLocator> m_root;
    std::vector<platform::ComponentClass> m_components;
    std::vector<std::string> m_created;
    std::vector<ozu::IServiceLocator*> m_locators;  // what each component was made with
};

TEST_F(ServiceManagerTest, CreatesTheManifestsComponentsInOrder) {
    for (const bool start : {true, false}) {
        m_created.clear();
        auto parameters = Parameters("second\nfirst\n");
        parameters.flags = start ? 0 : app_core::loader::kServiceManagerDoNotStart;
        platform::ServiceManager manager(m_components);
        ASSERT_EQ(manager.Start(parameters, *m_root, nullptr), ozu::sOk);
        const char* how = start ? " started" : " created";
        EXPECT_EQ(m_created,
                  (std::vector<std::string>{std::string("second") + how, std::string("first") + how}));
        EXPECT_EQ(manager.Stop(), ozu::sOk);
    }
}

TEST_F(ServiceManagerTest, MakesTheComponentsWithTheLocatorItIsGiven) {
    ozu::objptr_t<platform::RootLocator> program;
    ASSERT_EQ(platform::CreateRootLocator(program.Ref()), ozu::sOk);
    for (ozu::IServiceLocator* given :
         {static_cast<ozu::IServiceLocator*>(program.get()), static_cast<ozu::IServiceLocator*>(nullptr)}) {
        m_locators.clear();
        auto parameters = Parameters("first\nsecond\n");
        parameters.locator = given;
        platform::ServiceManager manager(m_components);
        ASSERT_EQ(manager.Start(parameters, *m_root, nullptr), ozu::sOk);
        ozu::IServiceLocator* expected = given != nullptr ? given : m_root.get();
        EXPECT_EQ(m_locators, (std::vector<ozu::IServiceLocator*>{expected, expected}));
    }
}

TEST_F(ServiceManagerTest, SavesOnlyTheDatabasesItWasAskedToSave) {
    auto parameters = Parameters("");
    parameters.saveData = true;
    platform::ServiceManager manager(m_components);
    ASSERT_EQ(manager.Start(parameters, *m_root, nullptr), ozu::sOk);
    manager.Settings().Set("k", "settings");
    manager.Storage().Set("k", "storage");
    ASSERT_EQ(manager.Stop(), ozu::sOk);
    EXPECT_FALSE(Exists("/db/settings.kvdb"));
    ASSERT_TRUE(Exists("/db/storage.kvdb"));

    platform::ServiceManager again(m_components);
    ASSERT_EQ(again.Start(parameters, *m_root, nullptr), ozu::sOk);
    EXPECT_EQ(again.Storage().Get("k"), "storage");
    EXPECT_FALSE(again.Settings().Get("k").has_value());
}

TEST_F(ServiceManagerTest, RefusesWhatItCannotProvide) {
    struct Case {
        const char* name;
        std::function<void(app_core::loader::ServiceManagerParameters&)> change;
        result_t expected;
        std::vector<std::string> created;
    };
    const Case cases[] = {
        {"unknown module",
         [](auto& p) { p.modulePaths.push_back(u"/opt/libother.so"); },
         ozu::eModuleNotFound,
         {}},
        {"no modules", [](auto& p) { p.modulePaths.clear(); }, ozu::eInvalidArgument, {}},
        {"missing manifest", [](auto& p) { p.manifestName = u"none.esm"; }, ozu::eFileNotFound, {}},
        {"unknown component",
         [this](auto&) { std::ofstream(m_folder + "/test.esm") << "first\nthird\n"; },
         ozu::eClassNotFound,
         {"first started"}},
        {"failing component",
         [this](auto&) { std::ofstream(m_folder + "/test.esm") << "broken\nfirst\n"; },
         ozu::eAccessDenied,
         {"broken started"}},
        {"broken database",
         [this](auto&) { std::ofstream(m_folder + "/db/settings.kvdb") << "junk"; },
         ozu::eInvalidSignature,
         {}},
    };
    for (const Case& c : cases) {
        m_created.clear();
        std::system(("mkdir -p " + m_folder + "/db && rm -f " + m_folder + "/db/*").c_str());
        auto parameters = Parameters("first\n");
        c.change(parameters);
        platform::ServiceManager manager(m_components);
        EXPECT_EQ(manager.Start(parameters, *m_root, ozu::detail::NullTracer::Instance()), c.expected)
            << c.name;
        EXPECT_EQ(m_created, c.created) << c.name;
    }
}

// A user's program cannot read the product's databases: only one it never writes back may start
// without them.
TEST_F(ServiceManagerTest, StartsWithoutAnUnreachableDatabaseOnlyWhenItIsNotSaved) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the databases away";
    }
    struct Case {
        bool saveSettings;
        result_t expected;
    };
    for (const Case c : {Case{false, ozu::sOk}, Case{true, ozu::eAccessDenied}}) {
        auto parameters = Parameters("first\n");
        parameters.saveSettings = c.saveSettings;
        ASSERT_EQ(
            std::system(
                ("mkdir -p " + m_folder + "/db && echo junk >" + m_folder + "/db/settings.kvdb").c_str()),
            0);
        ASSERT_EQ(::chmod(m_folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod((m_folder + "/db").c_str(), 0700), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0) {
                ::_exit(2);
            }
            platform::ServiceManager manager(m_components);
            ::_exit(manager.Start(parameters, *m_root, nullptr) == c.expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "save " << c.saveSettings;
    }
}

}  // namespace
