/*
 * Pins down which file-system types each path filter lets through. One parameterised suite walks a
 * plain type filter over the type values and then asks the same question through ToInfoFilter, so
 * both forms must agree. The other suite gives one FilePathInfo to FimInfoFilter and
 * ExcludesInfoFilter and compares each answer with its own column. Inputs and expected answers sit
 * in tables, so a rule changed in a filter needs its row changed here.
 */
#include "qel_common/settings_validator/path_filters.h"

#include <string>

#include <gtest/gtest.h>

namespace qel::validators {
namespace {

using qel::types::FilesystemName;
using qel::types::FilesystemType;

// Accepted types in the order Local, Mounted, Shared, AllRemoteMounted, AllShared, BootSectors, Memory,
// Invalid.
struct TypeFilterCase {
    const char* name;
    // From C++17 on, noexcept is part of the function type, so a filter declared without it would
    // not convert to this pointer.
    bool (*filter)(FilesystemType::Type) noexcept;
    std::string accepted;  // one 'y' or '-' per type
};

class TypeFilterTest : public testing::TestWithParam<TypeFilterCase> {};

// The position in the string is cast straight to the type, so the test holds only while the
// enumerators are numbered from 0 in the listed order. In "yy-y-yyy" position 2 is '-', so Shared
// must be refused. The string's length also sets how many types are tried.
TEST_P(TypeFilterTest, AcceptsExactlyItsTypes) {
    for (uint32_t type = 0; type < GetParam().accepted.size(); ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const bool accepted = GetParam().filter(static_cast<FilesystemType::Type>(type));
        EXPECT_EQ(accepted, GetParam().accepted[type] == 'y');
        // The info form of a type filter ignores the file-system name.
        FilePathInfo info;
        info.type = static_cast<FilesystemType::Type>(type);
        info.fsName = FilesystemName::Custom;
        EXPECT_EQ(ToInfoFilter(GetParam().filter)(info), accepted);
    }
}

INSTANTIATE_TEST_SUITE_P(Validators, TypeFilterTest,
                         testing::Values(TypeFilterCase{"OasArea", OasAreaTypeFilter, "yyyyy--y"},
                                         TypeFilterCase{"OasExclusion", OasExclusionTypeFilter, "yy-y-yyy"},
                                         TypeFilterCase{"EncryptionGuardArea", EncryptionGuardAreaTypeFilter,
                                                        "y-y-y---"},
                                         TypeFilterCase{"EncryptionGuardExclusion",
                                                        EncryptionGuardExclusionTypeFilter, "yy-y----"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InfoFilterCase {
    const char* name;
    FilesystemType::Type type;
    FilesystemName::Type fsName;
    bool fim;
    bool excludes;
};

class InfoFilterTest : public testing::TestWithParam<InfoFilterCase> {};

// Both filters judge the same info, so a row shows where they part: Mounted with Custom is refused
// by FimInfoFilter and accepted by ExcludesInfoFilter, while Shared with NFS goes the other way.
TEST_P(InfoFilterTest, JudgesTypeAndName) {
    FilePathInfo info;
    info.type = GetParam().type;
    info.fsName = GetParam().fsName;
    EXPECT_EQ(FimInfoFilter(info), GetParam().fim);
    EXPECT_EQ(ExcludesInfoFilter(info), GetParam().excludes);
}

INSTANTIATE_TEST_SUITE_P(
    Validators, InfoFilterTest,
    testing::Values(
        InfoFilterCase{"Local", FilesystemType::Local, FilesystemName::Any, true, true},
        InfoFilterCase{"MountedNfs", FilesystemType::Mounted, FilesystemName::NFS, true, true},
        InfoFilterCase{"MountedSmb", FilesystemType::Mounted, FilesystemName::SMB, true, true},
        InfoFilterCase{"MountedCustom", FilesystemType::Mounted, FilesystemName::Custom, false, true},
        InfoFilterCase{"MountedAny", FilesystemType::Mounted, FilesystemName::Any, false, true},
        InfoFilterCase{"Shared", FilesystemType::Shared, FilesystemName::NFS, true, false},
        InfoFilterCase{"AllRemoteMounted", FilesystemType::AllRemoteMounted, FilesystemName::Any, true, true},
        InfoFilterCase{"AllShared", FilesystemType::AllShared, FilesystemName::Any, true, false},
        InfoFilterCase{"BootSectors", FilesystemType::BootSectors, FilesystemName::Any, false, false},
        InfoFilterCase{"Memory", FilesystemType::Memory, FilesystemName::Any, false, false},
        InfoFilterCase{"Invalid", FilesystemType::Invalid, FilesystemName::Any, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::validators
