#include "qel_common/tools/users_groups/users_groups.h"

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
    buffer.fill('x');
    const char* name = nullptr;
    EXPECT_EQ(GetUserNameByUid(buffer, 0, name), 0);
    EXPECT_STREQ(name, "root");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == 'x'; }));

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

}  // namespace
}  // namespace qel::tools
