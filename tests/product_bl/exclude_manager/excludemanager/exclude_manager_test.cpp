/*
 * Checks the decision of ExcludeManager on whether an object is left out of scanning. The answer
 * is reached in stages: the kind of the object, then the engine's own matcher, then the threat
 * names excluded by the settings of the scanning task; an earlier stage that decides or fails
 * keeps the later ones from being asked. Fakes for the matcher, the rule list and the task
 * information are offered through a locator before the manager is created. Their counters show how
 * far a question went, which the answer alone would not tell.
 */
#include "product_bl/exclude_manager/excludemanager/exclude_manager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "tests/product_bl/exclude_manager/fake_task_info.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kOnDemandTask = 2;
constexpr std::uint32_t kNotScanTask = 9;
// Not added to the task information, so a lookup of this id fails.
constexpr std::uint32_t kUnknownTask = 77;

// The engine's own matcher and rule list.
class FakeEngine final : public vorn_test::StackObject<exclude::IFileMatch> {
public:
    // Looks at none of the parameters: answer and result are set by the test beforehand, and the
    // counter tells whether the manager came this far.
    result_t MatchExclude(const exclude::match_params_t&, ozu::bool_t& excluded) override {
        ++asked;
        excluded = excludes ? 1 : 0;
        return result;
    }
    bool excludes = false;
    result_t result = ozu::sOk;
    int asked = 0;
};

class FakeRules final : public vorn_test::StackObject<exclude::IFileMatchRules> {
public:
    result_t SetExcludeList(const exclude::detect_vec& list) override {
        rules = list;
        return ozu::sOk;
    }
    result_t GetExcludeList(exclude::detect_vec& list) override {
        list = rules;
        // A success code other than sOk, so a test can see that the manager hands the engine's
        // result through and does not replace it with its own.
        return ozu::sFalse;
    }
    exclude::detect_vec rules;
};

// Builds a folder with one object of each kind that matters, and a manager wired to the fakes. The
// fakes are members offered by address, so they have to outlive the manager.
class ExcludeManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a literal, because mkdtemp writes the final name into it.
        char pattern[] = "/tmp/exclude_manager_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // Opening the stream is enough to create the file, which stays at zero bytes.
        std::ofstream(m_folder / "empty");
        std::ofstream(m_folder / "one") << "x";
        fs::create_directory(m_folder / "folder");
        ASSERT_EQ(::mkfifo((m_folder / "pipe").c_str(), 0600), 0);
        fs::create_symlink(m_folder / "one", m_folder / "link");
        // Its target is not created by the fixture, so following this link fails.
        fs::create_symlink(m_folder / "missing", m_folder / "dangling");
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = (m_folder / "socket").string();
        // One byte less than the buffer, which was zeroed above, so the path stays terminated.
        // Binding is what makes the socket appear in the folder.
        socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

        m_ods.scan.useExcludeThreats = true;
        m_ods.scan.excludeThreats.push_back(ozu::types::string8_t("Test.*"));
        // Copied after the mask was added: both tasks exclude "Test.*" and differ just in the
        // switch.
        m_odsOff = m_ods;
        m_odsOff.scan.useExcludeThreats = false;
        m_tasks.Add(kOnDemandTask, u"Scan_My_Computer", m_ods);
        m_tasks.Add(kOnDemandTask + 1, u"Scan_Off", m_odsOff);
        // Settings of a type other than the scan settings, for a task that exists but has no list
        // of threats.
        m_tasks.Add(kNotScanTask, u"Not_A_Scan", m_app);
        // Must come before CreateInstance, since the manager asks for the matcher and the rules
        // while it is being created and fails without them.
        m_locator.Offer<exclude::IFileMatch>(&m_engine, exclude::files::eCLSID)
            .Offer<exclude::IFileMatchRules>(&m_rules, exclude::files::eCLSID)
            .Offer<ITaskInfoProvider>(&m_tasks);
        ASSERT_EQ(ozu::CreateInstance(&m_locator, m_manager.Ref()), ozu::sOk);
    }
    void TearDown() override {
        // Released first, while the fakes it refers to and the folder still exist.
        m_manager.reset();
        ::close(m_socket);
        fs::remove_all(m_folder);
    }

    // The answer about path; excluded is 2 when MatchExclude failed.
    result_t Match(const std::string& path, const char16_t* verdict, const char16_t* taskName,
                   std::uint32_t taskId, int& excluded) {
        // Widens byte by byte, which is right for ASCII paths. It must live until the call
        // returns, as params holds a pointer into it.
        const std::u16string path16(path.begin(), path.end());
        exclude::match_params_t params;
        params.path = path16.c_str();
        params.pathLength = path16.size();
        params.verdict = verdict;
        params.taskName = taskName;
        params.taskId = taskId;
        // Neither 0 nor 1, so an answer that the manager did not write cannot pass for a real one.
        // It is copied out whatever the result.
        ozu::bool_t answer = 7;
        const result_t result = m_manager->MatchExclude(params, answer);
        excluded = answer;
        return result;
    }
    std::string Path(const char* name) const { return (m_folder / name).string(); }

    vorn_test::ComponentLocator m_locator;
    FakeEngine m_engine;
    FakeRules m_rules;
    vorn_test::FakeTaskInfo m_tasks;
    settings::ODSSettings m_ods;
    settings::ODSSettings m_odsOff;
    settings::AppSettings m_app;
    fs::path m_folder;
    int m_socket = -1;
    ozu::objptr_t<ExcludeManager> m_manager;
};

TEST_F(ExcludeManagerTest, ObjectsThatAreNeverScannedAndThoseLeftToTheRules) {
    struct Case {
        std::string path;
        bool excluded;
        bool engineAsked;
    };
    // The engine never excludes here, so the excluded rows were decided before it and the others
    // were passed on to it. The link to a file of one byte, the link without a target and the
    // folder are all left to the rules.
    const Case cases[] = {
        {"/proc/self/status", true, false}, {"/sys/kernel", true, false},  {"/dev/null", true, false},
        {Path("pipe"), true, false},        {Path("socket"), true, false}, {Path("empty"), true, false},
        {Path("one"), false, true},         {Path("link"), false, true},   {Path("dangling"), false, true},
        {Path("folder"), false, true},
    };
    for (const Case& c : cases) {
        // The fake is shared by all cases, so its counter starts anew for each.
        m_engine.asked = 0;
        int excluded = 0;
        EXPECT_EQ(Match(c.path, nullptr, u"Scan_My_Computer", kOnDemandTask, excluded), ozu::sOk) << c.path;
        EXPECT_EQ(excluded, c.excluded ? 1 : 0) << c.path;
        EXPECT_EQ(m_engine.asked, c.engineAsked ? 1 : 0) << c.path;
    }
    // The debug trace names the reason: the location of the path, or the kind and size found for
    // it.
    const std::vector<std::string> traces = m_locator.tracer.Texts(ozu::eTraceDebug);
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Path is magical: /proc/self/status"), traces.end());
    EXPECT_NE(std::find(traces.begin(), traces.end(), Path("empty") + " is File, size=0"), traces.end());
    EXPECT_NE(std::find(traces.begin(), traces.end(), Path("pipe") + " is NamedPipe, size=0"), traces.end());
}

// What the engine tells of an object decides, and the file system is not asked: its answers here would
// differ. An empty file cannot be told before it is read.
TEST_F(ExcludeManagerTest, WhatTheEngineKnowsOfAnObjectDecidesInPlaceOfTheFileSystem) {
    struct Case {
        std::string path;
        std::uint32_t fileType;
        bool pseudoFileSystem;
        bool excluded;
    };
    // The file "one" counts as a pipe, a socket or a character device as soon as the facts say so,
    // and a regular file is excluded when they place it on a pseudo file system. In reverse, the
    // real pipe and /proc/self/status are not excluded once called regular files. A block device
    // is not excluded, and a missing path gives no error.
    const Case cases[] = {
        {Path("one"), S_IFIFO, false, true},          {Path("one"), S_IFSOCK, false, true},
        {Path("one"), S_IFCHR, false, true},          {Path("one"), S_IFREG, true, true},
        {"/proc/self/status", S_IFREG, false, false}, {Path("pipe"), S_IFREG, false, false},
        {Path("empty"), S_IFREG, false, false},       {Path("one"), S_IFBLK, false, false},
        {Path("missing"), S_IFREG, false, false},
    };
    for (const Case& c : cases) {
        const std::u16string path16(c.path.begin(), c.path.end());
        // Holds pointers into the path of the case and is itself passed by pointer, so both must
        // stay alive during the call.
        exclude::object_facts_t facts;
        facts.nativePath = c.path.c_str();
        facts.nativePathLength = c.path.size();
        facts.fileType = c.fileType;
        facts.pseudoFileSystem = c.pseudoFileSystem;
        exclude::match_params_t params;
        params.path = path16.c_str();
        params.pathLength = path16.size();
        params.taskName = u"Scan_My_Computer";
        params.taskId = kOnDemandTask;
        // The one parameter that Match does not set; without it the manager has to find out the
        // kind of the object by itself.
        params.facts = &facts;
        ozu::bool_t excluded = 7;
        EXPECT_EQ(m_manager->MatchExclude(params, excluded), ozu::sOk) << c.path;
        EXPECT_EQ(excluded, c.excluded ? 1 : 0) << c.path << " " << c.fileType;
    }
}

TEST_F(ExcludeManagerTest, TheOnAccessTaskSkipsTheEnginesRulesForOrdinaryPathsOnly) {
    // Names the same file as Path("one"), but the doubled slash makes the path unusual enough for
    // the engine to be asked.
    const std::string doubled = m_folder.string() + "//one";
    struct Case {
        const char16_t* taskName;
        std::string path;
        bool engineAsked;
    };
    // The task name must be exactly "oas": another case, a longer name or no name at all leads to
    // the engine.
    const Case cases[] = {
        {u"oas", Path("one"), false}, {u"oas", doubled, true},      {u"OAS", Path("one"), true},
        {u"oas1", Path("one"), true}, {nullptr, Path("one"), true},
    };
    for (const Case& c : cases) {
        m_engine.asked = 0;
        int excluded = 0;
        EXPECT_EQ(Match(c.path, nullptr, c.taskName, kOnDemandTask, excluded), ozu::sOk) << c.path;
        // The same in every case, as the fake excludes nothing; the shortcut shows in the counter
        // alone.
        EXPECT_EQ(excluded, 0);
        EXPECT_EQ(m_engine.asked, c.engineAsked ? 1 : 0)
            << c.path << " " << (c.taskName ? std::string(c.taskName, c.taskName + 3) : "(null)");
    }
}

TEST_F(ExcludeManagerTest, TheEnginesAnswerAndItsFailure) {
    m_engine.excludes = true;
    int excluded = 0;
    EXPECT_EQ(Match(Path("one"), nullptr, u"Scan_My_Computer", kOnDemandTask, excluded), ozu::sOk);
    EXPECT_EQ(excluded, 1);
    // Every object is asked about: the line lies beyond the detailed trace.
    const auto traces = m_locator.tracer.Texts(ozu::eTracePrint);
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Path excluded from scanning: " + Path("one")),
              traces.end());
    // The engine's yes is final, so the task's settings are not needed.
    EXPECT_EQ(m_tasks.asked, 0);

    m_engine.excludes = false;
    m_engine.result = ozu::eNotReady;
    // The verdict would match the mask of this task, yet the engine's failure comes back as the
    // result and the threat names are not consulted.
    EXPECT_EQ(Match(Path("one"), u"Test.Sample", u"Scan_My_Computer", kOnDemandTask, excluded),
              ozu::eNotReady);
    ASSERT_FALSE(m_locator.tracer.Texts(ozu::eTraceError).empty());
    EXPECT_TRUE(m_locator.tracer.Texts(ozu::eTraceError).back().ends_with("Calling MatchExclude failed"));
    EXPECT_EQ(m_tasks.asked, 0);
}

TEST_F(ExcludeManagerTest, ExcludedThreatNamesOfTheScanningTask) {
    struct Case {
        const char* name;
        const char16_t* verdict;
        std::uint32_t taskId;
        bool excluded;
        int tasksAsked;
    };
    // The threat names are the last resort, reached because the engine excludes nothing here.
    // "Test.Sample" fits "Test.*" and "Real.Threat" does not. An unknown task or settings of
    // another kind mean not excluded and still sOk, so a failed lookup does not fail the question.
    // A null or empty verdict ends it before the task is looked up.
    const Case cases[] = {
        {"mask matches, switch on", u"Test.Sample", kOnDemandTask, true, 1},
        {"mask does not match", u"Real.Threat", kOnDemandTask, false, 1},
        {"switch off", u"Test.Sample", kOnDemandTask + 1, false, 1},
        {"unknown task", u"Test.Sample", kUnknownTask, false, 1},
        {"settings of another kind", u"Test.Sample", kNotScanTask, false, 1},
        {"null verdict", nullptr, kOnDemandTask, false, 0},
        {"empty verdict", u"", kOnDemandTask, false, 0},
    };
    for (const Case& c : cases) {
        m_tasks.asked = 0;
        int excluded = 7;
        EXPECT_EQ(Match(Path("one"), c.verdict, u"Scan_My_Computer", c.taskId, excluded), ozu::sOk) << c.name;
        EXPECT_EQ(excluded, c.excluded ? 1 : 0) << c.name;
        EXPECT_EQ(m_tasks.asked, c.tasksAsked) << c.name;
    }
    // Gathered over all the cases; the line with 77 comes from the unknown task.
    const auto errors = m_locator.tracer.Texts(ozu::eTraceError);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.ends_with("Cannot get task info for vantor id 77");
    }));
}

TEST_F(ExcludeManagerTest, TheSecondFaceGivesTheSameAnswerForAnyObject) {
    ozu::objptr_t<exclude::IFileMatch2> second;
    ASSERT_EQ(ozu::query_interface_cast(m_manager, second.Ref()), ozu::sOk);
    // Stands for an arbitrary object; what it does plays no part.
    FakeRules someObject;
    // One name for each answer: the empty file is excluded and the other is not, so a constant
    // answer from the second interface would be noticed.
    for (const char* name : {"empty", "one"}) {
        const std::string path = Path(name);
        const std::u16string path16(path.begin(), path.end());
        exclude::match_params_t params;
        params.path = path16.c_str();
        params.pathLength = path16.size();
        int first = 0;
        ASSERT_EQ(Match(path, nullptr, nullptr, kOnDemandTask, first), ozu::sOk);
        for (ozu::IObject* object :
             {static_cast<ozu::IObject*>(nullptr), static_cast<ozu::IObject*>(&someObject)}) {
            ozu::bool_t excluded = 7;
            EXPECT_EQ(second->MatchExclude(params, object, excluded), ozu::sOk);
            EXPECT_EQ(excluded, first) << name;
        }
    }
}

TEST_F(ExcludeManagerTest, FacesRulesAndTheEnginesInterfaces) {
    // A successful query hands over a reference of its own, which is why each face is released at
    // once.
    for (const ozu::iid_t iid : {0u, 0x01923EDEu, 0xE15DB7C0u, 0x89E6A54Du}) {
        void* face = nullptr;
        EXPECT_EQ(m_manager->QueryInterface(iid, &face), ozu::sOk) << iid;
        static_cast<ozu::IObject*>(face)->Release();
    }
    void* none = nullptr;
    EXPECT_EQ(m_manager->QueryInterface(0x12345678, &none), ozu::eNoInterface);
    // A refused query must leave the pointer null, so that a caller cannot release something it
    // was not given.
    EXPECT_EQ(none, nullptr);

    exclude::detect_vec rules;
    rules.push_back({u"/data/*", u""});
    EXPECT_EQ(m_manager->SetExcludeList(rules), ozu::sOk);
    exclude::detect_vec back;
    // FakeRules returns sFalse with the list it was given, so both the code and the rule must come
    // back as they were.
    EXPECT_EQ(m_manager->GetExcludeList(back), ozu::sFalse) << "the engine's result, unchanged";
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].object, u"/data/*");

    struct Missing {
        bool matcher;
        const char* message;
    };
    // In the first case the matcher is refused; in the second it is there but the rules were not
    // offered. Either gap makes the creation fail, and the last error line tells which one it was.
    for (const Missing& missing : {Missing{true, "Cannot get exclude::IFileMatch"},
                                   Missing{false, "Cannot get exclude::IFileMatchRules"}}) {
        // A locator for each case, with its own tracer, so the error found last belongs to this
        // attempt.
        vorn_test::ComponentLocator locator;
        if (missing.matcher) {
            locator.Refuse<exclude::IFileMatch>(ozu::eNoInterface, exclude::files::eCLSID);
        } else {
            locator.Offer<exclude::IFileMatch>(&m_engine, exclude::files::eCLSID);
        }
        ozu::objptr_t<ExcludeManager> manager;
        EXPECT_EQ(ozu::CreateInstance(&locator, manager.Ref()), ozu::eNoInterface);
        ASSERT_FALSE(locator.tracer.Texts(ozu::eTraceError).empty());
        EXPECT_TRUE(locator.tracer.Texts(ozu::eTraceError).back().ends_with(missing.message));
    }
}

}  // namespace
}  // namespace qel
