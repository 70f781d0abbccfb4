/*
 * Feeds path texts to ParseFilePathInfo and compares the result code with what the call leaves in
 * a FilePathInfo that already exists. The table covers accepted and refused texts; a second test
 * presets a field to show that a local path does not reset it. The last test checks ToInfoFilter,
 * which turns a predicate on the type into one on the whole record.
 */
#include "qel_common/tools/path_info/path_info.h"

#include <gtest/gtest.h>

namespace qel::validators {
namespace {

using qel::types::FilesystemName;
using qel::types::FilesystemType;

// One text with the full state expected after it. The three record fields are listed for refused
// texts too, because a failed parse may still have set the type.
struct ParseCase {
    const char* text;
    result_t result;
    FilesystemType::Type type;
    FilesystemName::Type fsName;
    const char* customFsName;
};

// A leading slash decides first, so "/Mounted:NFS" is a local path. Names are matched by case:
// "mounted:NFS" is unknown, while "Mounted:nfs" is taken as a custom name. Colons are counted
// before the name is looked at, so "Mounted::" has too many colons rather than no name. Shared
// takes no custom names: "Shared:ext4" fails but leaves the type at Shared.
TEST(ParseFilePathInfoTest, ParsesPathsAndCategories) {
    // The record starts as the path validator prepares it, with a marker in customFsName so that
    // fields the parse must not write are seen to stay.
    const ParseCase cases[] = {
        {"/", 0, FilesystemType::Local, FilesystemName::Any, "marker"},
        {"/home/user", 0, FilesystemType::Local, FilesystemName::Any, "marker"},
        {"/Mounted:NFS", 0, FilesystemType::Local, FilesystemName::Any, "marker"},
        {"AllRemoteMounted", 0, FilesystemType::AllRemoteMounted, FilesystemName::Any, "marker"},
        {"AllShared", 0, FilesystemType::AllShared, FilesystemName::Any, "marker"},
        {"BootSectors", 0, FilesystemType::BootSectors, FilesystemName::Any, "marker"},
        {"Memory", 0, FilesystemType::Memory, FilesystemName::Any, "marker"},
        {"Mounted:NFS", 0, FilesystemType::Mounted, FilesystemName::NFS, "marker"},
        {"Mounted:SMB", 0, FilesystemType::Mounted, FilesystemName::SMB, "marker"},
        {"Shared:SMB", 0, FilesystemType::Shared, FilesystemName::SMB, "marker"},
        {"Shared:NFS", 0, FilesystemType::Shared, FilesystemName::NFS, "marker"},
        {"Mounted:ext4", 0, FilesystemType::Mounted, FilesystemName::Custom, "ext4"},
        {"", ePathEmpty, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {"home/user", ePathNotAbsolute, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {"allshared", ePathNotAbsolute, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {" /home", ePathNotAbsolute, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {"AllShared:NFS", ePathCategoryWithParameter, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {"AllRemoteMounted:", ePathCategoryWithParameter, FilesystemType::Invalid, FilesystemName::Any,
         "marker"},
        {"Mounted:NFS:x", ePathTooManyColons, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {"Mounted::", ePathTooManyColons, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {"Shared:ext4", ePathUnknownFilesystemType, FilesystemType::Shared, FilesystemName::Any, "marker"},
        {":NFS", ePathUnknownFilesystemType, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {"Memory:NFS", ePathUnknownFilesystemType, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {"BootSectors:SMB", ePathUnknownFilesystemType, FilesystemType::Invalid, FilesystemName::Any,
         "marker"},
        {"mounted:NFS", ePathUnknownFilesystemType, FilesystemType::Invalid, FilesystemName::Any, "marker"},
        {"Mounted:nfs", 0, FilesystemType::Mounted, FilesystemName::Custom, "nfs"},
        {"Mounted:", ePathNoFilesystemName, FilesystemType::Mounted, FilesystemName::Any, "marker"},
        {"Shared:", ePathNoFilesystemName, FilesystemType::Shared, FilesystemName::Any, "marker"},
    };
    for (const auto& c : cases) {
        FilePathInfo info;
        info.customFsName = "marker";
        EXPECT_EQ(ParseFilePathInfo(NativePath(c.text), info), c.result) << c.text;
        EXPECT_EQ(info.type, c.type) << c.text;
        EXPECT_EQ(info.fsName, c.fsName) << c.text;
        // EXPECT_STREQ compares the characters; EXPECT_EQ on the two pointers would compare
        // addresses.
        EXPECT_STREQ(info.customFsName.c_str(), c.customFsName) << c.text;
    }
}

// The table expects Any for every local path, which a parse that resets the field would satisfy as
// well. Starting from SMB tells the two apart.
TEST(ParseFilePathInfoTest, LocalPathLeavesTheQualifierAsTheCallerSetIt) {
    FilePathInfo info;
    info.fsName = FilesystemName::SMB;
    EXPECT_EQ(ParseFilePathInfo(NativePath("/srv"), info), 0);
    EXPECT_EQ(info.type, FilesystemType::Local);
    EXPECT_EQ(info.fsName, FilesystemName::SMB);
}

TEST(FilesystemFilterTest, TypeFilterWrappedIntoAnInfoFilterSeesTheTypeAlone) {
    const FilesystemInfoFilter filter = ToInfoFilter([](FilesystemType::Type type) {
        return type != FilesystemType::Shared && type != FilesystemType::AllShared;
    });
    // fsName changes along with the type, although the wrapped predicate has no way to see it.
    FilePathInfo info;
    info.type = FilesystemType::Mounted;
    info.fsName = FilesystemName::Custom;
    EXPECT_TRUE(filter(info));
    info.type = FilesystemType::Shared;
    info.fsName = FilesystemName::NFS;
    EXPECT_FALSE(filter(info));

    // Wrapping an empty filter succeeds; the exception comes only when the wrapped filter is
    // called.
    const FilesystemInfoFilter empty = ToInfoFilter(FilesystemTypeFilter{});
    EXPECT_THROW(empty(info), std::bad_function_call);
}

}  // namespace
}  // namespace qel::validators
