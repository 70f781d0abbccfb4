#include "platform/threat_data_storage/threat_data_storage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ThreatDataStorage, KeepsTheLastValueOfEachThreatsProperty) {
    ozu::objptr_t<IThreatDataStorageWrapper> storage;
    ASSERT_EQ(CreateThreatDataStorage(storage.Ref()), ozu::sOk);
    const ozu::types::blob_t first{1, 2, 3}, second{4};
    ASSERT_EQ(storage->SaveData(7, 0x6CB18A50, first), ozu::sOk);
    ASSERT_EQ(storage->SaveData(7, 0x6CB18A50, second), ozu::sOk);
    ASSERT_EQ(storage->SaveData(8, 0x6CB18A50, first), ozu::sOk);
    ozu::types::blob_t kept;
    ASSERT_EQ(storage->GetData(7, 0x6CB18A50, kept), ozu::sOk);
    EXPECT_EQ(kept, second);
    ASSERT_EQ(storage->GetData(8, 0x6CB18A50, kept), ozu::sOk);
    EXPECT_EQ(kept, first);
    EXPECT_EQ(storage->GetData(7, 1, kept), ozu::eNotFound);
    EXPECT_EQ(storage->GetData(9, 0x6CB18A50, kept), ozu::eNotFound);
}

}  // namespace
}  // namespace platform
