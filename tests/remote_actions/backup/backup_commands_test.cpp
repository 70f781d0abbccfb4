/*
 * Runs the backup query, restore and mass removal commands against a fake remote service and
 * checks what they print, return and throw. A command is built by Create with the local locator
 * and its arguments, then run by Exec on the remote. The fake backup manager answers with the
 * items and result a test sets, and records the filters and restore requests it receives. For the
 * query and the removal a success value becomes the command's code, while failures throw with the
 * command's own message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "control/command_interfaces/result_codes.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/backup/backup_query.h"
#include "remote_actions/backup/mass_remove.h"
#include "remote_actions/backup/restore.h"
#include "tests/remote_actions/fake_service.h"

namespace {

using namespace qel;
using qel::remote_actions::BackupQuery;
using qel::remote_actions::MassRemove;
using qel::remote_actions::Restore;

// 1970-01-02 00:00:00 UTC in 100-nanosecond units since 1601.
constexpr ozu::datetime_t kSecondDay = 116444736000000000LL + 864000000000LL;

// Fields other than the id and file name are fixed, so that the tests can compare the printed text
// exactly.
BackupItem Item(BackupId id, const ozu::types::string16_t& file) {
    BackupItem item;
    item.objectId = id;
    item.fileName = file;
    item.dangerLevel = types::DangerLevel::High;
    item.detectType = types::DetectType::Virware;
    item.detectName = "Test-File";
    item.addTime = kSecondDay;
    item.fileSize = 68;
    return item;
}

class BackupCommandsTest : public ::testing::Test {
protected:
    // Times are printed in local time, so the zone is pinned to UTC. In another zone kSecondDay
    // would not print as 1970-01-02 00:00:00.
    BackupCommandsTest() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    CommandResult Query(QueryFilter filter, bool json) {
        // A new command for each call, since the filter is moved into it.
        return BackupQuery::Create(&local, std::move(filter), json)->Exec(&remote);
    }

    vorn_test::ComponentLocator local;
    qel::testing::FakeRemote remote;
};

TEST_F(BackupCommandsTest, QueryListsTheItemsInTheStoragesOrder) {
    // Id 12 stands before 3, so sorting by id would show. The line break in the first name checks
    // that it is printed escaped and cannot split the listing.
    remote.backup.items = {Item(12, u"/a\nb"), Item(3, u"/c")};
    remote.backup.result = 2;
    QueryFilter filter;
    // The fake does not apply the limit, so both items come back. The filter values are set to see
    // which of them reach the service.
    filter.limit = 1;
    filter.lastCount = 4;
    filter.orderBy = u"FileName";
    const CommandResult result = Query(std::move(filter), false);
    EXPECT_EQ(result.code, 2);
    const std::string::size_type first = result.text.find("ObjectId: 12\n    FileName");
    const std::string::size_type second = result.text.find("ObjectId: 3\n");
    EXPECT_EQ(first, 0u) << result.text;
    EXPECT_NE(second, std::string::npos) << result.text;
    // A name that is not found gives npos, the largest position, so this comparison fails for a
    // missing name as well as for a misplaced one.
    EXPECT_LT(result.text.find("/a\\nb"), second) << result.text;
    EXPECT_NE(result.text.find("    AddTime                  : 1970-01-02 00:00:00\n"), std::string::npos)
        << result.text;
    ASSERT_EQ(remote.backup.filters.size(), 1u);
    EXPECT_EQ(remote.backup.filters[0].limit, 1u);
    EXPECT_EQ(remote.backup.filters[0].lastCount, 4u);
    // The requested order is cleared before the filter is sent, while limit and lastCount pass
    // unchanged.
    EXPECT_TRUE(remote.backup.filters[0].orderBy.empty());
}

TEST_F(BackupCommandsTest, QueryAsJsonHasTheMembersInNameOrderAndNoId) {
    BackupItem compound = Item(7, u"/d\nx");
    compound.compoundObject = true;
    // A value outside the known levels is printed as an empty string and does not fail the
    // listing.
    compound.dangerLevel = static_cast<types::DangerLevel::Type>(999);
    remote.backup.items = {Item(12, u"/a"), compound};
    // Numbers and flags are written as JSON strings too: a size of 68 becomes "68" and
    // compoundObject becomes "Yes" or "No". The order is by member name, and the object id is left
    // out.
    EXPECT_EQ(Query({}, true).text,
              "[\n   {\n      \"AddTime\" : \"1970-01-02 00:00:00\",\n      \"CompoundObject\" : \"No\",\n"
              "      \"DangerLevel\" : \"High\",\n      \"DetectName\" : \"Test-File\",\n"
              "      \"DetectType\" : \"Virware\",\n      \"FileName\" : \"/a\",\n"
              "      \"FileSize\" : \"68\"\n   },\n"
              "   {\n      \"AddTime\" : \"1970-01-02 00:00:00\",\n      \"CompoundObject\" : \"Yes\",\n"
              "      \"DangerLevel\" : \"\",\n      \"DetectName\" : \"Test-File\",\n"
              "      \"DetectType\" : \"Virware\",\n      \"FileName\" : \"/d\\nx\",\n"
              "      \"FileSize\" : \"68\"\n   }\n]\n");
}

// JSON output gets the same sentence and not an empty array, so a caller that parses it has to
// look at code 1 first.
TEST_F(BackupCommandsTest, QueryWithoutItemsSaysSoWithCodeOne) {
    for (const bool json : {false, true}) {
        const CommandResult result = Query({}, json);
        EXPECT_EQ(result.text, "No files in Storage for this query") << json;
        EXPECT_EQ(result.code, 1) << json;
    }
}

TEST_F(BackupCommandsTest, QueryFailuresThrow) {
    // A time without a local representation ends the whole listing.
    remote.backup.items = {Item(1, u"/a"), Item(2, u"/b")};
    // The first item is fine, but the exception discards it too: there is no partial listing.
    remote.backup.items[1].addTime = -2;
    for (const bool json : {false, true}) {
        EXPECT_THROW(Query({}, json), ozu::datetime::TimeSystemError) << json;
    }
    // The items still hold the bad time, yet the refusal is what gets thrown, so the result is
    // checked before any item is formatted.
    remote.backup.result = ozu::eAccessDenied;
    // Caught by hand because both the code and the message are checked. An exception of another
    // type would escape and fail the test.
    try {
        Query({}, false);
        ADD_FAILURE() << "a refused query did not throw";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
        EXPECT_EQ(ozu::text::Utf16ToMultibyte(e.Message()), "Failed to query backup items");
    }
    // Here the backup manager itself cannot be had, which throws the same type as a failed call.
    remote.Refuse<IQelBackupManager>(ozu::eNoInterface);
    EXPECT_THROW(Query({}, false), ozu::CheckResultFailedException);
}

// Refusals that a user can act on become a text with kCommandFailed. Other failures throw, as the
// last loop shows.
TEST_F(BackupCommandsTest, RestoreAnswersEachRefusalInItsWords) {
    const struct {
        result_t stored;
        std::string text;
    } cases[] = {
        {ozu::eNotFound, "Storage has no object with ID 17"},
        {ozu::ePathNotFound, "Cannot restore. Check whether directory exists, or choose another directory."},
        {ozu::eAlreadyExists, "Cannot restore. File already exists."},
        {qel::eReadOnlyFileSystem, "Cannot restore to read-only filesystem"},
        {qel::eNoAbsoluteOriginalPath,
         "Cannot restore object without absolute path. Use --file option to specify exact path."},
    };
    for (const auto& c : cases) {
        remote.backup.result = c.stored;
        const CommandResult result = Restore::Create(&local, 17, u"/x/back.bin")->Exec(&remote);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.code, control::kCommandFailed) << c.text;
    }
    ASSERT_FALSE(remote.backup.restores.empty());
    // The request was recorded although the service refused it, with id and target path passed on
    // unchanged.
    EXPECT_EQ(remote.backup.restores.back(), std::make_pair(BackupId{17}, Path(u"/x/back.bin")));

    remote.backup.result = ozu::sOk;
    // An empty path is passed on as it is, with no replacement made by the command. Success prints
    // nothing.
    const CommandResult restored = Restore::Create(&local, 5, Path())->Exec(&remote);
    EXPECT_EQ(restored.text, "");
    EXPECT_EQ(restored.code, ozu::sOk);
    EXPECT_EQ(remote.backup.restores.back(), std::make_pair(BackupId{5}, Path()));

    for (const result_t other : {ozu::eAccessDenied, ozu::eInvalidArgument}) {
        remote.backup.result = other;
        try {
            Restore::Create(&local, 5, Path())->Exec(&remote);
            ADD_FAILURE() << "a failed restore did not throw";
        } catch (const ozu::CheckResultFailedException& e) {
            EXPECT_EQ(e.GetResult(), other);
            EXPECT_EQ(ozu::text::Utf16ToMultibyte(e.Message()), "Failed to restore backup item");
        }
    }
}

// The removal keeps conditions and offset but sends lastCount as 0: the 9 set here does not
// arrive. The query command, in contrast, passes lastCount on. The service's 4 becomes the
// command's code.
TEST_F(BackupCommandsTest, MassRemovePassesTheFilterAndPrintsNothing) {
    QueryFilter filter;
    filter.conditions.resize(2);
    filter.offset = 3;
    filter.lastCount = 9;
    remote.backup.result = 4;
    const CommandResult result = MassRemove::Create(&local, std::move(filter))->Exec(&remote);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.code, 4);
    ASSERT_EQ(remote.backup.filters.size(), 1u);
    EXPECT_EQ(remote.backup.filters[0].conditions.size(), 2u);
    EXPECT_EQ(remote.backup.filters[0].offset, 3u);
    EXPECT_EQ(remote.backup.filters[0].lastCount, 0u);

    // A failed result must not end up as the command's code, so it is thrown and keeps
    // eAccessDenied for the caller.
    remote.backup.result = ozu::eAccessDenied;
    try {
        MassRemove::Create(&local, {})->Exec(&remote);
        ADD_FAILURE() << "a refused removal did not throw";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
        EXPECT_EQ(ozu::text::Utf16ToMultibyte(e.Message()), "Failed to remove backup items");
    }
}

}  // namespace
