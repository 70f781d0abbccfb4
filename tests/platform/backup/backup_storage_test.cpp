/*
 * Checks a store that keeps detected files with their details in a folder, and the quarantine
 * reader built on top of it. Tests put files in through Keep, which also moves a hand-driven clock
 * on by a second, and then query, remove, restore or read them. Dropping the storage pointer and
 * asking for the storage again opens the same folder anew, which stands for a restart of the
 * service. Everything lives under a temporary folder that is removed after each test.
 */
#include "platform/backup/backup_storage.h"
#include "platform/backup/quarantine_storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ozu/text/convert.h"
#include "ozu/variant/variant.h"
#include "qel_common/types/result_codes.h"
#include "tests/support/fake_locator.h"

namespace platform::backup {
namespace {

namespace fs = std::filesystem;

// The clock starts at a fixed tick count, so the time a kept object was added can be compared
// exactly.
constexpr ozu::datetime_t kStart = 133000000000000000;

ozu::types::string16_t Wide(const std::string& text) {
    ozu::types::string16_t wide;
    // EXPECT is used here because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(ozu::text::Utf8ToUtf16({text.data(), text.data() + text.size()}, wide, 0), ozu::sOk);
    return wide;
}

// Reads the file byte for byte, zero bytes included. A file that cannot be opened gives an empty
// string.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ozu::types::variant_t Text(const char16_t* text) {
    return ozu::types::variant_t::Make<ozu::types::VariantType::String16>(ozu::types::string16_t(text));
}

ozu::types::variant_t Number(std::uint64_t value) {
    return ozu::types::variant_t::Make<ozu::types::VariantType::UInt64>(value);
}

// The defaults suit the first condition of a filter, which has nothing before it to be joined to;
// logicOp says how a later one joins those before it.
qel::QueryRecord Condition(const char16_t* column, const char16_t* op, ozu::types::variant_t value,
                           const char16_t* logicOp = u"", std::uint64_t level = 0) {
    qel::QueryRecord record;
    record.column = column;
    record.op = op;
    record.value = std::move(value);
    record.logicOp = logicOp;
    record.level = level;
    return record;
}

class BackupStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/backup_storage_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        // Only the folder for the source files is made here. The backup folder is left to the
        // storage, so its permissions are the ones the storage chose.
        fs::create_directories(m_root / "files");
    }
    void TearDown() override {
        // The storage is released before its folder is deleted, so it is not left working on files
        // that are gone.
        m_storage.reset();
        fs::remove_all(m_root);
    }

    // Creates the storage on first use and returns the same one afterwards. A test that resets
    // m_storage gets a new one over the same folder at its next call.
    BackupStorage& Storage() {
        if (!m_storage) {
            StorageOptions options;
            options.folder = (m_root / "backup").string();
            // The clock is read through the fixture at each call, so a change of m_now also
            // reaches a storage that already exists.
            options.now = [this] { return m_now; };
            m_storage = ozu::objptr_t<BackupStorage>(
                new ozu::Object<BackupStorage, ozu::SimpleObjectFactory>(&m_locator, std::move(options)),
                false);
        }
        return *m_storage;
    }

    // Keeps a file of content written at name, mode 0640, as the scan of a detection named detect does.
    qel::BackupId Keep(const std::string& name, const std::string& content,
                       const char* detect = "EICAR-Test-File") {
        const fs::path path = m_root / "files" / name;
        std::ofstream(path, std::ios::binary) << content;
        // Set explicitly, because the mode of a newly created file depends on the umask of the
        // test process.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        StoredObject object;
        object.path = path.string();
        object.item.fileName = Wide(object.path);
        object.item.detectName = detect;
        object.item.dangerLevel = qel::types::DangerLevel::High;
        object.item.detectType = qel::types::DetectType::Virware;
        object.ownerUid = ::geteuid();
        object.ownerGid = ::getegid();
        object.mode = 0640;
        qel::BackupId id = 0;
        // The storage is handed an open descriptor and the path only as a detail of the object.
        // Keep closes the descriptor itself and leaves the source file in place.
        EXPECT_EQ(Storage().Save(fd, object, id), ozu::sOk);
        ::close(fd);
        // Moved on after saving, so the first object carries exactly kStart and each later one is
        // a second younger.
        m_now += ozu::datetime::kTicksPerSecond;
        return id;
    }

    std::vector<qel::BackupId> Ids(const qel::QueryFilter& filter = {}) {
        qel::BackupItems items;
        EXPECT_EQ(Storage().Query(filter, items), ozu::sOk);
        std::vector<qel::BackupId> ids;
        for (const qel::BackupItem& item : items) {
            ids.push_back(item.objectId);
        }
        return ids;
    }

    fs::path m_root;
    ozu::datetime_t m_now = kStart;
    vorn_test::ComponentLocator m_locator;
    // Declared last and so destroyed first, while the locator and the clock it was given still
    // exist.
    ozu::objptr_t<BackupStorage> m_storage;
};

TEST_F(BackupStorageTest, KeepsObjectsInAFolderOnlyTheServiceMayEnterAndReadsThemBackAfterARestart) {
    const qel::BackupId first = Keep("a.bin", "first bytes");
    const qel::BackupId second = Keep("b.bin", std::string(100000, 'x'));
    EXPECT_LT(first, second);
    EXPECT_EQ(fs::status(m_root / "backup").permissions(), fs::perms::owner_all);

    // From here on the answers can only come from what was written to disk.
    m_storage.reset();
    qel::BackupItems items;
    ASSERT_EQ(Storage().Query({}, items), ozu::sOk);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].objectId, first);
    EXPECT_EQ(std::string(items[0].detectName.view()), "EICAR-Test-File");
    EXPECT_EQ(items[0].dangerLevel, qel::types::DangerLevel::High);
    EXPECT_EQ(items[0].addTime, kStart);
    // "first bytes" is 11 bytes long.
    EXPECT_EQ(items[0].fileSize, 11u);
    EXPECT_EQ(items[1].fileSize, 100000u);
    EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(items[1].fileName), (m_root / "files" / "b.bin").string());

    // An id is never given twice, not even the newest one's after it is gone.
    ASSERT_EQ(Storage().Discard(second), ozu::sOk);
    // With the second object gone, the highest id left in the folder is the first one's. A number
    // derived from the kept objects could repeat second, so the counter has to survive the restart
    // by itself.
    m_storage.reset();
    EXPECT_GT(Keep("c.bin", "third"), second);
}

TEST_F(BackupStorageTest, QueryTakesTheConditionsAndTheNewestLastCount) {
    const qel::BackupId a = Keep("a.bin", "1", "Trojan.A");
    const qel::BackupId b = Keep("b.bin", "22", "Worm.B");
    const qel::BackupId c = Keep("c.bin", "333", "Trojan.C");

    qel::QueryFilter filter;
    // The pattern is in lower case and still finds Trojan.A and Trojan.C, so like ignores case.
    filter.conditions.push_back(Condition(u"DetectName", u"like", Text(u"trojan%")));
    EXPECT_EQ(Ids(filter), (std::vector{a, c}));
    // The sizes are 1, 2 and 3 bytes, so this condition fits only a. Joined by OR it adds nothing
    // to a and c; joined by and it leaves a alone. The joining word is accepted in upper and lower
    // case.
    filter.conditions.push_back(Condition(u"FileSize", u"<", Number(2), u"OR"));
    EXPECT_EQ(Ids(filter), (std::vector{a, c}));
    filter.conditions.back().logicOp = u"and";
    EXPECT_EQ(Ids(filter), (std::vector{a}));

    qel::QueryFilter newest;
    // The limit picks the two newest objects, but they are still returned oldest first.
    newest.lastCount = 2;
    EXPECT_EQ(Ids(newest), (std::vector{b, c}));

    qel::QueryFilter unknown;
    unknown.conditions.push_back(Condition(u"FileSize", u"GLOB", Number(2)));
    qel::BackupItems items;
    // An entry placed beforehand shows that a refused filter leaves the caller's list untouched.
    items.push_back({});
    EXPECT_EQ(Storage().Query(unknown, items), ozu::eInvalidArgument);
    EXPECT_EQ(items.size(), 1u);
}

TEST_F(BackupStorageTest, RemovesByFilterAndById) {
    const qel::BackupId a = Keep("a.bin", "1");
    const qel::BackupId b = Keep("b.bin", "2");
    const qel::BackupId c = Keep("c.bin", "3");

    // One unknown id does not stop the rest: a is removed although the call reports eNotFound.
    EXPECT_EQ(Storage().RemoveByIds({a, 999}), ozu::eNotFound);
    EXPECT_EQ(Ids(), (std::vector{b, c}));

    qel::QueryFilter filter;
    // Ids in a fresh folder count up from 1, so c has id 3. The value is given as text and still
    // matches the numeric id.
    filter.conditions.push_back(Condition(u"ObjectId", u"==", Text(u"3")));
    ASSERT_EQ(Storage().Remove(filter), ozu::sOk);
    EXPECT_EQ(Ids(), (std::vector{b}));

    // A filter without conditions fits everything. Only the file with the id counter may then
    // remain, since it has to outlast the objects.
    ASSERT_EQ(Storage().Remove({}), ozu::sOk);
    EXPECT_TRUE(Ids().empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_root / "backup")) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"next-id"});
}

TEST_F(BackupStorageTest, LeavesOutARecordWithoutItsBytes) {
    const qel::BackupId a = Keep("a.bin", "1");
    const qel::BackupId b = Keep("b.bin", "2");
    // Two kinds of damage: a record whose data file is gone, and a record file that cannot be
    // parsed. Neither may keep the storage from opening or hide the intact object b.
    fs::remove(m_root / "backup" / (std::to_string(a) + ".data"));
    std::ofstream(m_root / "backup" / "7.record") << "not a record\n";
    m_storage.reset();
    EXPECT_EQ(Ids(), (std::vector{b}));
}

TEST_F(BackupStorageTest, RestoresOnlyAsANewFileWithTheSavedBytesAndMode) {
    // The length is given because the text holds a zero byte, at which construction from the bare
    // literal would stop: 8 characters, the zero and 5 more make 14.
    const std::string bytes("restored\0bytes", 14);
    const qel::BackupId id = Keep("a.bin", bytes);
    const fs::path original = m_root / "files" / "a.bin";
    // Saving left the source file where it was. It is removed so that the restore to the original
    // place at the end finds the name free.
    fs::remove(original);

    const auto restore = [&](const fs::path& path) { return Storage().Restore(id, Wide(path.string())); };
    const fs::path elsewhere = m_root / "files" / "new.bin";
    ASSERT_EQ(restore(elsewhere), ozu::sOk);
    EXPECT_EQ(Content(elsewhere), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits, which must equal the mode saved
    // with the object and not depend on the umask.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    std::ofstream(m_root / "files" / "plain") << "mine";
    fs::create_symlink(m_root / "files" / "plain", m_root / "files" / "link");
    fs::create_directory_symlink(m_root / "files", m_root / "dirlink");
    struct Case {
        fs::path target;
        result_t expected;
    };
    // An existing name is refused, even when it is a link, so the link is not followed to the file
    // behind it. A parent that is missing or is a plain file counts as a path not found, a parent
    // that is a link has its own result, and a relative path is invalid.
    const Case cases[] = {
        {elsewhere, ozu::eAlreadyExists},
        {m_root / "files" / "plain" / "under", ozu::ePathNotFound},
        {m_root / "files" / "link", ozu::eAlreadyExists},
        {m_root / "missing" / "x", ozu::ePathNotFound},
        {m_root / "dirlink" / "x", qel::eLinkRefused},
        {"relative/x", ozu::eInvalidArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(restore(c.target), c.expected) << c.target;
    }
    // The file behind the link still has its own text, so the refused restore wrote nothing
    // through it.
    EXPECT_EQ(Content(m_root / "files" / "plain"), "mine");
    EXPECT_EQ(Storage().Restore(id + 100, u""), ozu::eNotFound);

    // An empty path means the place the object came from.
    ASSERT_EQ(Storage().Restore(id, u""), ozu::sOk);
    EXPECT_EQ(Content(original), bytes);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_root / "files")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The exact list also shows that the refused attempts left no partial or temporary file
    // behind, nor an x created through the linked folder.
    EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "link", "new.bin", "plain"}));
}

TEST_F(BackupStorageTest, AQuarantineReaderReadsTheKeptBytesAndTheOneWithoutAnObjectNothing) {
    const std::string bytes(3000, 'q');
    const qel::BackupId id = Keep("a.bin", bytes);
    ozu::objptr_t<QuarantineStorage> quarantine(
        new ozu::Object<QuarantineStorage, ozu::SimpleObjectFactory>(&Storage()), false);
    ozu::objptr_t<antimalware::IRemoteIo> io;
    threats::ThreatInfo info;
    ASSERT_EQ(quarantine->GetObjectRemoteIo(id, io.Ref(), info), ozu::sOk);
    EXPECT_EQ(info.backupId, id);
    EXPECT_EQ(std::string(info.detectName.view()), "EICAR-Test-File");
    antimalware::file_size_t size = 0;
    ASSERT_EQ(io->GetSize(size), ozu::sOk);
    EXPECT_EQ(size, 3000u);
    ozu::types::blob_t data;
    // Only 10 of the 100 bytes asked for exist past offset 2990 of 3000, so the read is shortened
    // and still succeeds. An offset past the end is no error either and gives no data.
    ASSERT_EQ(io->SeekRead(2990, 100, data), ozu::sOk);
    EXPECT_EQ(data.size(), 10u);
    ASSERT_EQ(io->SeekRead(5000, 100, data), ozu::sOk);
    EXPECT_TRUE(data.empty());

    ozu::objptr_t<antimalware::IRemoteIo> other;
    EXPECT_EQ(quarantine->GetObjectRemoteIo(id + 1, other.Ref(), info), ozu::eNotFound);
    EXPECT_FALSE(other);
    // A reader made with descriptor -1 has no object behind it, and both calls report eNotFound
    // instead of a size of 0 or an empty read.
    ozu::objptr_t<ObjectReader> none(new ozu::Object<ObjectReader, ozu::SimpleObjectFactory>(-1), false);
    EXPECT_EQ(none->GetSize(size), ozu::eNotFound);
    EXPECT_EQ(none->SeekRead(0, 1, data), ozu::eNotFound);
}

}  // namespace
}  // namespace platform::backup
