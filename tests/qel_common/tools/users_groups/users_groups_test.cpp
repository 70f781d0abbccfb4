/*
 * Covers the parts of the user lookups that need no prepared accounts: parsing login definitions,
 * uid 0, users and groups that do not exist, and the owner of a process. Several failure cases
 * start from filled output values, to show what a failed call leaves behind. For process owners, a
 * fake locator hands out a recording tracer and a fake process manager, and the trace lines are
 * checked along with the result codes.
 */
#include "qel_common/tools/users_groups/users_groups.h"

#include "ozu/trace/recording_tracer.h"
#include "tests/process_manager/interfaces/fake_services.h"
#include "tests/support/fake_locator.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace qel::tools {
namespace {

struct LoginDefinitionsCase {
    const char* what;
    const char* text;  // null: no file
    uint64_t expected;
};

// The first complete line wins: "5x0" and "0x10" are passed over because they are not decimal
// numbers in full, which gives 600, and a key without a value does not borrow from the next line,
// which gives 42.
TEST(GetUidMinTest, FirstCompleteUidMinLineElse1000) {
    const LoginDefinitionsCase cases[] = {
        {"only setting", "UID_MIN 500\n", 500},
        {"between other settings", "# comment\n\nUID_MAX 60000\nUID_MIN\t\t750   trailing words\n", 750},
        {"commented out", "#UID_MIN 500\n", 1000},
        {"no file", nullptr, 1000},
        {"not a number in full, then a good line", "UID_MIN 5x0\nUID_MIN 0x10\nUID_MIN 600\n", 600},
        {"key without value", "UID_MIN\nUID_MIN 42\n", 42},
        {"key must match exactly", "UID_MINIMUM 10\nuid_min 20\n", 1000},
    };
    for (const LoginDefinitionsCase& item : cases) {
        // mkstemp creates the file as well as filling in its name, so the case without a file has
        // to delete it again before the call.
        char path[] = "/tmp/login_defs.XXXXXX";
        const int file = ::mkstemp(path);
        ASSERT_GE(file, 0);
        ::close(file);
        if (item.text != nullptr)
            std::ofstream(path) << item.text;
        else
            ::unlink(path);
        EXPECT_EQ(GetUidMin(path), item.expected) << item.what;
        ::unlink(path);
    }
}

TEST(UserNameTest, RootNeedsNoLookupAndAMissingUserIsNotFound) {
    UserLookupBuffer buffer;
    // The filler shows that uid 0 is answered without touching the buffer.
    buffer.fill('x');
    const char* name = nullptr;
    EXPECT_EQ(GetUserNameByUid(buffer, 0, name), 0);
    EXPECT_STREQ(name, "root");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == 'x'; }));

    // An unknown uid is no error at this level: the result is 0 and the name is null, so callers
    // have to test the name too. UserNameFromUid below turns the same case into eNotFound and
    // empties the text.
    EXPECT_EQ(GetUserNameByUid(buffer, 0x7FFFFFF0, name), 0);
    EXPECT_EQ(name, nullptr);

    std::string text = "previous";
    EXPECT_EQ(UserNameFromUid(0, text), ozu::sOk);
    EXPECT_EQ(text, "root");
    EXPECT_EQ(UserNameFromUid(0x7FFFFFF0, text), ozu::eNotFound);
    EXPECT_EQ(text, "");

    WipeBuffer(buffer);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == 0; }));
}

TEST(GroupMembersTest, MissingGroupHasNoMembers) {
    EXPECT_TRUE(GetGroupMembers("no-such-group-here").empty());
}

TEST(UserInfoTest, RootWithoutLookupAndAMissingUserLeavesTheRecord) {
    qel::UserInfo info;
    ASSERT_EQ(GetUserInfo(0, info), ozu::sOk);
    EXPECT_EQ(info.uid, 0u);
    EXPECT_EQ(info.name, ozu::types::string16_t(u"root"));
    // A marker that differs from both uids passed in, so a record overwritten by the failing call
    // would show.
    info.uid = 5;
    EXPECT_EQ(GetUserInfo(0x7FFFFFF0, info), ozu::eFail);
    EXPECT_EQ(info.uid, 5u);
    EXPECT_EQ(FindCurrentUserInfo()->uid, ::getuid());
}

class ProcessUserInfoTest : public ::testing::Test {
protected:
    void SetUp() override { m_locator.Offer<ozu::ITracer>(&m_tracer); }

    // EXPECT records a failure but goes on, so an empty list has to be handled before front() is
    // called.
    std::string OnlyErrorLine() const {
        const auto lines = m_tracer.Lines();
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines.front().text;
    }

    ozu::RecordingTracer m_tracer;
    vorn_test::FakeLocator m_locator;
    vorn_test::FakeProcessManager m_manager;
};

TEST_F(ProcessUserInfoTest, OwnerOfTheProcess) {
    m_locator.Offer<IProcessManager>(&m_manager);
    // Uid 0 resolves to root without a lookup, which keeps the test independent of the accounts on
    // the machine.
    m_manager.process.info.uid = 0;
    const auto found = FindProcessUserInfo(&m_locator, 77);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, ozu::types::string16_t(u"root"));
    EXPECT_TRUE(m_tracer.Lines().empty());
}

TEST_F(ProcessUserInfoTest, EachFailedStepIsTracedAndReturned) {
    qel::UserInfo info;
    info.uid = 9;
    // SetUp offered the tracer alone, so the first step, getting the process manager, fails.
    EXPECT_EQ(GetProcessUserInfo(&m_locator, 77, info), ozu::eNoInterface);
    // The line is compared in full, with the module, the number and the expression, so a change to
    // any of them in the traced code needs an edit here.
    EXPECT_EQ(OnlyErrorLine(),
              "qel_common/tools:247(ozu::GetInterface(sl, manager.Ref())),(OZU_SUCCEEDED(_result)) "
              "failed: result = 0x80000001 (Interface not supported)Cannot get IProcessManager "
              "interface");

    m_locator.Offer<IProcessManager>(&m_manager);
    m_manager.result = ozu::eFileNotFound;
    // A new tracer for each step starts without lines, so the count of one belongs to this call
    // alone.
    ozu::RecordingTracer second;
    m_locator.Offer<ozu::ITracer>(&second);
    EXPECT_EQ(GetProcessUserInfo(&m_locator, 77, info), ozu::eFileNotFound);
    ASSERT_EQ(second.Lines().size(), 1u);
    EXPECT_NE(
        second.Lines()[0].text.find("qel_common/tools:251(manager->GetInformation(pid, process.Ref()))"),
        std::string::npos);
    EXPECT_NE(second.Lines()[0].text.find("Cannot get IProcessInformation for pid: 77"), std::string::npos);

    // With the manager succeeding again, the failure moves on to the last step, reading the
    // information of the process.
    m_manager.result = ozu::sOk;
    m_manager.process.result = ozu::eAccessDenied;
    ozu::RecordingTracer third;
    m_locator.Offer<ozu::ITracer>(&third);
    EXPECT_EQ(GetProcessUserInfo(&m_locator, 77, info), ozu::eAccessDenied);
    ASSERT_EQ(third.Lines().size(), 1u);
    EXPECT_NE(third.Lines()[0].text.find("qel_common/tools:255(process->GetInformation(info))"),
              std::string::npos);
    EXPECT_NE(third.Lines()[0].text.find("Cannot get info for pid: 77"), std::string::npos);
    // The marker set at the top has survived all three failures, so a failed call leaves the
    // caller's uid as it was.
    EXPECT_EQ(info.uid, 9u);
}

}  // namespace
}  // namespace qel::tools
