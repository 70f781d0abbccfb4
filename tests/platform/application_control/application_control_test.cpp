/*
 * Checks two parts of application control: a provider that knows no application, and a manager
 * that keeps custom categories with a revision number in a file. The provider answers lookups with
 * a not-found result and lists with nothing. The manager is taken through its whole cycle, from a
 * file that does not exist yet, over a write and a read back, to a file with foreign content.
 */
#include "platform/application_control/application_control.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ApplicationControl, KnowsNoApplication) {
    ozu::objptr_t<ozu::IObject> object;
    ASSERT_EQ(CreateApplicationControl(object.Ref()), ozu::sOk);
    ozu::objptr_t<app_control_ui::IApplicationInfoProvider> facade;
    ozu::objptr_t<app_control_ui::IApplicationCategorizer> categorizer;
    ASSERT_EQ(ozu::query_interface_cast(object, facade.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::query_interface_cast(object, categorizer.Ref()), ozu::sOk);
    app_control_ui::ApplicationList list;
    // Starts with one entry, so an empty list afterwards shows that the call cleared it and did
    // not merely add nothing.
    list.resize(1);
    EXPECT_EQ(facade->GetApplicationList(list), ozu::sOk);
    EXPECT_TRUE(list.empty());
    app_control_ui::ApplicationInfo info;
    app_ctrl::ApplicationId id = 0;
    EXPECT_EQ(facade->GetApplicationInfo(7, info), ozu::eNotFound);
    EXPECT_EQ(facade->GetApplicationInfoByPath(u"/usr/bin/true", info), ozu::eNotFound);
    EXPECT_EQ(facade->GetApplicationIdByPath(u"/usr/bin/true", id), ozu::eNotFound);
    EXPECT_EQ(facade->GetApplicationInfoByIdList({7}, list), ozu::eNotFound);
    // An empty id list asks for nothing that could be missing, so it succeeds, while a single
    // unknown id makes the call fail.
    EXPECT_EQ(facade->GetApplicationInfoByIdList({}, list), ozu::sOk);
    EXPECT_EQ(facade->IsStartupInfoInitialized(), ozu::sFalse);
    app_control_ui::CategorizationResult categories;
    EXPECT_EQ(categorizer->CategorizeApplicationByPath(u"/usr/bin/true", categories), ozu::eNotFound);
}

TEST(CategoriesManager, TheCategoriesAndTheirRevisionAreKeptAsTheyWerePut) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const fs::path folder = fs::temp_directory_path() / ("categories." + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "custom_categories").string();
    ozu::objptr_t<qel::ICategoriesManager> manager;
    ASSERT_EQ(CreateCategoriesManager(path, manager.Ref()), ozu::sOk);
    // The 9 and the one entry below are leftovers to be overwritten: with no file yet, the read
    // succeeds, sets the revision to 0 and empties the list.
    std::uint64_t revision = 9;
    app_ctrl::CustomCategoriesList read;
    read.resize(1);
    ASSERT_EQ(manager->GetCategories(revision, read), ozu::sOk);
    EXPECT_EQ(revision, 0u);
    EXPECT_TRUE(read.empty());

    app_ctrl::CustomCategoriesList categories;

    categories.resize(1);
    categories[0].guid = ozu::GuidFromString("00112233-4455-6677-8899-aabbccddeeff");
    categories[0].name = u"Tools";
    app_ctrl::CategoryCondition condition;
    condition.text = u"in /usr/bin";
    // The expression is a tree laid out in a list. Entry 0 joins two others by their index, left 1
    // being the text test and right 2 the drive test, so the entries must come back in the same
    // order for the indexes to hold.
    condition.expression.resize(3);
    condition.expression[0].tag = app_ctrl::expression::kConjunction;
    condition.expression[0].left = 1;
    condition.expression[0].right = 2;
    condition.expression[1].tag = app_ctrl::expression::kText;
    condition.expression[1].field = 4;
    condition.expression[1].op = 3;
    condition.expression[1].text = u"/usr/bin";
    condition.expression[2].tag = app_ctrl::expression::kRemovableDrive;
    condition.expression[2].value = 1;
    categories[0].include.push_back(condition);
    ASSERT_EQ(manager->PutCategories(42, categories), ozu::sOk);
    ASSERT_EQ(manager->GetCategories(revision, read), ozu::sOk);
    EXPECT_EQ(revision, 42u);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].guid, categories[0].guid);
    ASSERT_EQ(read[0].include.size(), 1u);
    ASSERT_EQ(read[0].include[0].expression.size(), 3u);
    EXPECT_EQ(read[0].include[0].expression[0].right, 2u);
    EXPECT_EQ(read[0].include[0].expression[1].text, ozu::types::string16_t(u"/usr/bin"));

    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next read. The same manager notices it, which means it reads the file again on each
    // call.
    std::ofstream(path, std::ios::trunc) << "something else";
    EXPECT_EQ(manager->GetCategories(revision, read), ozu::eSyntaxError);
    // The failed read leaves the caller's revision at the 42 from the read before.
    EXPECT_EQ(revision, 42u);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace platform
