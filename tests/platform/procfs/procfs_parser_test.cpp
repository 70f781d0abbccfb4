/*
 * Checks how /proc maps text becomes a list of mappings and how a live process is looked up. The
 * ParseMaps tests feed literal text and inspect the list, which is keyed by start address and
 * whose entries can share one record. The parser tests create the component through CreateInstance
 * and ask it about the test process itself, about a pid that no process has, and about a forked
 * child whose executable is first replaced and then deleted.
 */
#include "platform/procfs/procfs_parser.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::procfs {
namespace {

// The first two lines map one file with different permissions, the heap and the unnamed line have
// inode 0, the fifth has a space in its path, and the last grants no access at all.
constexpr const char* kMaps =
    "55d0c0000000-55d0c0002000 r--p 00000000 fd:01 131 /usr/bin/cat\n"
    "55d0c0002000-55d0c0006000 r-xp 00002000 fd:01 131 /usr/bin/cat\n"
    "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0                          [heap]\n"
    "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
    "7f0000001000-7f0000002000 rw-s 00000000 00:05 4242 /dev/shm/my file (deleted)\n"
    "7f0000003000-7f0000004000 ---p 00004000 fd:01 777 /usr/lib/libz.so\n";

TEST(ParseMapsTest, OneSharedRecordPerFileAndNoneForAnonymousMemory) {
    ::procfs::MapList maps;
    ASSERT_EQ(ParseMaps(kMaps, maps), ozu::sOk);
    ASSERT_EQ(maps.size(), 6u);

    const auto& cat = maps.at(0x55d0c0000000);
    // This compares the pointers, so it proves one shared record and not just two equal ones.
    EXPECT_EQ(cat, maps.at(0x55d0c0002000));
    EXPECT_EQ(cat->path, "/usr/bin/cat");
    EXPECT_EQ(cat->mappings, 2u);
    // Flags are joined over the mappings of a file: r--p gives read, r-xp gives read and execute,
    // and the shared record ends with both.
    EXPECT_EQ(cat->flags, ::procfs::kMapRead | ::procfs::kMapExecute);
    // The device is read as hexadecimal, fd:01 being major 253 and minor 1, while the inode 131 is
    // decimal.
    EXPECT_EQ(cat->device, makedev(0xfd, 1));
    EXPECT_EQ(cat->inode, 131u);

    const auto& heap = maps.at(0x55d0c1000000);
    EXPECT_EQ(heap->path, "[heap]");
    // The heap has an entry and a record of its own, yet its count of file mappings stays 0.
    EXPECT_EQ(heap->mappings, 0u);
    EXPECT_NE(heap, maps.at(0x7f0000000000));
    EXPECT_EQ(maps.at(0x7f0000000000)->path, "");

    const auto& shared = maps.at(0x7f0000001000);
    // The path is the rest of the line, with its inner space and the kernel's deleted mark kept.
    EXPECT_EQ(shared->path, "/dev/shm/my file (deleted)");
    EXPECT_EQ(shared->flags, ::procfs::kMapRead | ::procfs::kMapWrite | ::procfs::kMapShared);

    const auto& guard = maps.at(0x7f0000003000);
    // The letter p adds no flag, so ---p gives 0, whereas the s of rw-s gave kMapShared above.
    EXPECT_EQ(guard->flags, 0u);
    EXPECT_EQ(guard->mappings, 1u);

    // Mappings of one file apart from each other share the record too; another path is another record.
    ::procfs::MapList apart;
    ASSERT_EQ(ParseMaps("1000-2000 r--p 00000000 fd:01 131 /usr/bin/cat\n"
                        "2000-3000 r--p 00000000 fd:01 777 /usr/lib/libz.so\n"
                        "3000-4000 r-xp 00001000 fd:01 131 /usr/bin/cat\n"
                        "4000-5000 r--p 00000000 fd:01 131 /usr/bin/cat.link\n",
                        apart),
              ozu::sOk);
    EXPECT_EQ(apart.at(0x1000), apart.at(0x3000));
    EXPECT_EQ(apart.at(0x1000)->mappings, 2u);
    EXPECT_EQ(apart.at(0x1000)->flags, ::procfs::kMapRead | ::procfs::kMapExecute);
    // Both lines have device fd:01 and inode 131, so the differing path alone separates the
    // records.
    EXPECT_NE(apart.at(0x3000), apart.at(0x4000));
    EXPECT_EQ(apart.at(0x4000)->path, "/usr/bin/cat.link");
}

TEST(ParseMapsTest, MalformedLineLeavesTheListAlone) {
    // Each text breaks one field: a range without an end, a device without a colon, three
    // permission letters, a non-decimal inode and a non-hexadecimal start.
    const char* malformed[] = {
        "55d0c0000000 r--p 00000000 fd:01 131 /usr/bin/cat\n",
        "55d0c0000000-55d0c0002000 r--p 00000000 fd01 131 /usr/bin/cat\n",
        "55d0c0000000-55d0c0002000 r-p 00000000 fd:01 131 /usr/bin/cat\n",
        "55d0c0000000-55d0c0002000 r--p 00000000 fd:01 x31 /usr/bin/cat\n",
        "zz-55d0c0002000 r--p 00000000 fd:01 131 /usr/bin/cat\n",
    };
    for (const char* text : malformed) {
        ::procfs::MapList maps;
        // The entry put in beforehand shows that a failed parse neither clears the list nor adds
        // to it.
        maps[1] = std::make_shared<::procfs::MapRecord>();
        EXPECT_EQ(ParseMaps(text, maps), ozu::eInvalidArgument) << text;
        EXPECT_EQ(maps.size(), 1u) << text;
    }
}

TEST(ParserTest, ReadsTheRunningProcess) {
    ozu::objptr_t<Parser> created;
    ASSERT_EQ(ozu::CreateInstance(static_cast<ozu::IServiceLocator*>(nullptr), created.Ref()), ozu::sOk);
    Parser& parser = *created;
    ozu::types::string8_t image;
    ASSERT_EQ(parser.GetImagePath(static_cast<uint32_t>(::getpid()), image), ozu::sOk);
    char self[4096] = {};
    // readlink writes no terminator; the zeroed buffer with one byte held back supplies it.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(image.c_str(), self);

    ::procfs::MapList maps;
    ASSERT_EQ(parser.GetMaps(static_cast<uint32_t>(::getpid()), maps), ozu::sOk);
    bool mapsSelf = false;
    for (const auto& [start, record] : maps)
        mapsSelf = mapsSelf || (record->path == self && record->mappings > 0);
    EXPECT_TRUE(mapsSelf);

    // Linux hands out pids far below this number, so no process can have it.
    EXPECT_EQ(parser.GetMaps(0x7FFFFFF0, maps), ozu::eFileNotFound);
    EXPECT_EQ(parser.GetImagePath(0x7FFFFFF0, image), ozu::eFileNotFound);
}

// A process whose executable is no longer the file at its path (gone, or another file put there) has no
// path: whoever judged the file found there would judge another program.
TEST(ParserTest, APathThatNamesAnotherFileThanTheOneRunIsRefused) {
    ozu::objptr_t<Parser> created;
    ASSERT_EQ(ozu::CreateInstance(static_cast<ozu::IServiceLocator*>(nullptr), created.Ref()), ozu::sOk);
    char pattern[] = "/tmp/vorn-procfs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string program = std::string(pattern) + "/sleeper";
    ASSERT_EQ(std::system(("cp /bin/sleep " + program).c_str()), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), "30", nullptr);
        ::_exit(127);
    }
    ozu::types::string8_t image;
    // Until execl has run, the child's image is still the test program, so the path is polled for
    // up to 500 times 10 ms, about five seconds.
    for (int i = 0;
         i < 500 && !(OZU_SUCCEEDED(created->GetImagePath(child, image)) && image == program.c_str()); ++i) {
        ::usleep(10000);
    }
    EXPECT_STREQ(image.c_str(), program.c_str());
    // The child keeps running the first copy throughout. In the first step a new file stands at
    // its path, in the second nothing does.
    for (const char* step : {"replaced", "removed"}) {
        SCOPED_TRACE(step);
        ::unlink(program.c_str());
        // The old name was unlinked first because writing over a running executable fails on
        // Linux; the copy therefore becomes a new file.
        if (std::string(step) == "replaced") {
            ASSERT_EQ(std::system(("cp /bin/sleep " + program).c_str()), 0);
        }
        EXPECT_EQ(created->GetImagePath(child, image), ozu::eProhibited);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::rmdir(pattern);
}

}  // namespace
}  // namespace platform::procfs
