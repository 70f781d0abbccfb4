/*
 * Runs the inventory collector over a small folder of prepared files and reads the result back
 * from the store. The fixture offers the store to the locator as the recorder; Run() visits the
 * files, and Finish() gets that locator to hand over what was found. The tests then check which
 * files the settings select, how applications are numbered and paged, and what the store answers
 * when its file is absent or damaged.
 */
#include "platform/inventory/inventory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ozu/text/convert.h"
#include "qel_common/settings/inventory_scan_settings.h"
#include "tests/support/fake_locator.h"
#include "tests/support/heap_allocator.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class InventoryTest : public ::testing::Test {
protected:
    InventoryTest() {
        fs::create_directories(m_folder / "scope");
        // A real ELF program from the system; copy_file copies the permissions too.
        fs::copy_file("/bin/true", m_folder / "scope/elf");
        Write("script", "#!/bin/sh\necho hi\n", 0644);
        Write("tool", "plain but executable", 0755);
        Write("data", "abc", 0644);  // SHA-256 known
        fs::create_symlink(m_folder / "scope/elf", m_folder / "scope/link");
        EXPECT_EQ(CreateInventoryStore((m_folder / "inventory").string(), m_store.Ref()), ozu::sOk);
        locator.Offer<IInventoryRecorder>(static_cast<InventoryStore*>(m_store.get()));
    }
    ~InventoryTest() override { fs::remove_all(m_folder); }

    void Write(const char* name, const char* text, mode_t mode) {
        const fs::path path = m_folder / "scope" / name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

    // The inventory of one run over every file of the scope, by file name.
    std::map<std::string, qel::ApplicationInfo> Run(const qel::settings::InventoryScanSettings& settings) {
        const ozu::SerObjMetaInfo& meta = ozu::meta::MetaInfoOf<qel::settings::InventoryScanSettings>();
        ozu::any_struct_t holder;
        // The holder gets a copy of the settings made with the same allocator it is given, so the
        // caller's object is left alone.
        holder.attach(meta.helper->CreateCopy(&settings, &allocator), &meta, &allocator);
        InventoryCollector collector(holder);
        // The order decides the ids, which count the listed files from 1. "missing" is never
        // created and must not make the run fail.
        for (const char* name : {"data", "elf", "link", "script", "tool", "missing"}) {
            collector.Visit((m_folder / "scope" / name).string());
        }
        EXPECT_EQ(collector.Finish(&locator), ozu::sOk);
        qel::ApplicationList list;
        EXPECT_EQ(m_store->GetApplicationList(list), ozu::sOk);
        EXPECT_GT(list.inventoryTime, 0);
        std::map<std::string, qel::ApplicationInfo> found;
        for (const auto& application : list.applications) {
            found[fs::path(ozu::text::Utf16ToUtf8<std::string>(application.path)).filename()] = application;
        }
        return found;
    }

    // The process id keeps parallel test processes apart. Tests within one process share the name,
    // so the destructor must remove the folder before the next fixture fills it.
    const fs::path m_folder = fs::temp_directory_path() / ("inventory." + std::to_string(getpid()));
    vorn_test::HeapAllocator allocator;
    vorn_test::FakeLocator locator;
    ozu::objptr_t<qel::IInventoryInfoProvider> m_store;
};

TEST_F(InventoryTest, ARunListsWhatItsSettingsAskForWithSizeAndDigest) {
    qel::settings::InventoryScanSettings all;
    auto found = Run(all);
    EXPECT_EQ(found.size(), 3u) << "executables, scripts and executable files; no link, no data";
    EXPECT_EQ(found.at("elf").fileFormat, qel::file_format::kElfExecutable);
    EXPECT_EQ(found.at("elf").size, fs::file_size("/bin/true"));
    EXPECT_EQ(found.at("script").fileFormat, qel::file_format::kScript);
    // No known format, listed for its execute permission alone.
    EXPECT_EQ(found.at("tool").fileFormat, qel::file_format::kUnknown);
    EXPECT_EQ(found.at("script").hash.size(), 64u);

    qel::settings::InventoryScanSettings scripts;
    // With binaries and other executable files switched off, scripts remain, and "tool" goes as
    // well as "elf".
    scripts.scanBinaries = false;
    scripts.scanAllExecutable = false;
    found = Run(scripts);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->first, "script");
    EXPECT_EQ(found.begin()->second.id, 1u) << "the new inventory replaced the old one";
}

TEST_F(InventoryTest, ApplicationsAreFoundByIdAndListedFromAnIndex) {
    ::chmod((m_folder / "scope/data").c_str(), 0700);
    // The fixture's "data" has just been made executable, so it is listed too. Visited first, it
    // gets id 1, followed by elf 2, script 3 and tool 4.
    Run({});
    qel::ApplicationInfo info;
    ASSERT_EQ(m_store->GetApplicationInfo(1, info), ozu::sOk);
    EXPECT_EQ(info.hash,
              ozu::types::string16_t(u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(m_store->GetApplicationInfo(9, info), ozu::eNotFound);
    ozu::types::vector_t<long unsigned int> ids;
    // Takes a start index from 0 and a maximum count: index 1 and count 2 give ids 2 and 3. Index
    // 3 and count 5 give the one id left, 4, which replaces the earlier contents of ids.
    ASSERT_EQ(m_store->GetApplicationIdList(1, 2, ids), ozu::sOk);
    EXPECT_EQ(ids, (ozu::types::vector_t<long unsigned int>{2, 3}));
    ASSERT_EQ(m_store->GetApplicationIdList(3, 5, ids), ozu::sOk);
    EXPECT_EQ(ids, (ozu::types::vector_t<long unsigned int>{4}));
}

TEST_F(InventoryTest, NoInventoryYetIsEmptyAndADamagedOneIsAFailure) {
    qel::ApplicationList list;
    // No run has taken place, so a missing inventory is a success with time 0, unlike the
    // unreadable content below.
    ASSERT_EQ(m_store->GetApplicationList(list), ozu::sOk);
    EXPECT_EQ(list.inventoryTime, 0);
    EXPECT_TRUE(list.applications.empty());
    std::ofstream(m_folder / "inventory") << "VINVEN01garbage";
    EXPECT_EQ(m_store->GetApplicationList(list), ozu::eSyntaxError);
}

}  // namespace
}  // namespace platform
