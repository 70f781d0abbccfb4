/*
 * Exercises the file and process helpers against real files in a scratch directory, and the pure
 * functions with tables. The fixture makes a fresh directory under /tmp for each test and removes
 * it afterwards. The tests of the atomic write look at three things in particular: the content
 * under the final name, its permission bits, and whether the name with .tmp is left behind. Where
 * a condition cannot be made in the test process itself, as with missing permissions, a forked
 * child tries the call and reports through its exit status.
 */
#include "qel_common/tools/fs_process/fs_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace qel::tools {
namespace {

using qel::types::AppControlFileType;
using qel::types::FileObjectType;

ByteVector Bytes(std::string_view text) {
    ByteVector bytes;
    for (char c : text)
        bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

// The size is passed along so that zero bytes in the content do not end the text.
std::string Text(const ByteVector& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/fs_process_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_directory = pattern;
    }
    void TearDown() override {
        ::chmod(m_directory.c_str(), 0700);
        // One test takes the write permission off the directory; without the chmod to 0700 before
        // this, an ordinary user could not empty it.
        ASSERT_EQ(std::system(("rm -rf '" + m_directory + "'").c_str()), 0);
    }
    std::string Path(const char* name) const { return m_directory + "/" + name; }
    void Write(const std::string& path, std::string_view text) const {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(file);
    }
    std::string Read(const std::string& path) const {
        ByteVector bytes;
        EXPECT_EQ(ReadFileContent(path, bytes), ozu::sOk) << path;
        return Text(bytes);
    }
    bool Exists(const std::string& path) const {
        struct stat info = {};
        // lstat does not follow links, so a link counts as existing even if its target is gone.
        return ::lstat(path.c_str(), &info) == 0;
    }

    std::string m_directory;
};

struct ReadCase {
    const char* content;
    uint64_t size;
    const char* expected;
};

class ReadFileContentTest : public ScratchDirectory {};

TEST_F(ReadFileContentTest, ReadsTheRequestedPrefixOrTheWholeFile) {
    // A size beyond the end of the file is no error and gives what is there, while a size of 0
    // gives nothing.
    const ReadCase cases[] = {
        {"", kWholeFile, ""}, {"abcd", kWholeFile, "abcd"}, {"abcd", 10, "abcd"}, {"abcd", 2, "ab"},
        {"abcd", 0, ""},
    };
    for (const ReadCase& item : cases) {
        Write(Path("file"), item.content);
        // Old content longer than any expected result shows that the buffer is replaced and not
        // appended to.
        ByteVector bytes = Bytes("left over from before");
        EXPECT_EQ(ReadFileContent(Path("file"), bytes, item.size), ozu::sOk);
        EXPECT_EQ(Text(bytes), item.expected) << item.content << " / " << item.size;
    }
}

TEST_F(ReadFileContentTest, MissingFileAndDirectory) {
    ByteVector bytes;
    EXPECT_EQ(ReadFileContent(Path("missing"), bytes), ozu::eFileNotFound);
    EXPECT_EQ(ReadFileContent(m_directory, bytes), ozu::ResultFromErrno(EISDIR));
}

class WriteFileAtomicallyTest : public ScratchDirectory {};

TEST_F(WriteFileAtomicallyTest, ReplacesContentReadOnlyWithoutTemporaryFile) {
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    Write(Path("settings"), "old content that is longer");
    // A temporary file left by an earlier run must neither block the write nor survive it.
    Write(Path("settings.tmp"), "stale temporary");

    EXPECT_EQ(WriteFileAtomically(Path("settings"), Bytes("new")), ozu::sOk);

    EXPECT_EQ(Read(Path("settings")), "new");
    struct stat info = {};
    ASSERT_EQ(::stat(Path("settings").c_str(), &info), 0);
    // Without a mode argument the new file is readable only, less the bits of the mask: the 0644
    // of the old file is not carried over.
    EXPECT_EQ(info.st_mode & 07777, 0444 & ~mask);
    EXPECT_FALSE(Exists(Path("settings.tmp")));
}

TEST_F(WriteFileAtomicallyTest, KeepsTheBitsOfTheReplacedFileWhenAsked) {
    // A known mask makes the expected bits independent of the environment.
    const mode_t mask = ::umask(022);
    // The first value is the mode for a file that does not exist yet, and the flag asks to keep
    // the bits of one that does. With the mask 022, 0666 becomes 0644 for the fresh file, while
    // the shared one stays at 0640.
    const ReplacedFileMode keep{0666, true};
    EXPECT_EQ(WriteFileAtomically(Path("fresh"), Bytes("one"), keep), ozu::sOk);
    Write(Path("shared"), "old");
    ASSERT_EQ(::chmod(Path("shared").c_str(), 0640), 0);
    EXPECT_EQ(WriteFileAtomically(Path("shared"), Bytes("new"), keep), ozu::sOk);
    ::umask(mask);

    struct stat info = {};
    ASSERT_EQ(::stat(Path("fresh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644);
    ASSERT_EQ(::stat(Path("shared").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640);
    EXPECT_EQ(Read(Path("shared")), "new");
}

TEST_F(WriteFileAtomicallyTest, CreatesAMissingFileAndReplacesALinkNotItsTarget) {
    EXPECT_EQ(WriteFileAtomically(Path("fresh"), Bytes("one")), ozu::sOk);
    EXPECT_EQ(Read(Path("fresh")), "one");

    Write(Path("target"), "target content");
    // The new file takes the place of the link itself, so the link's name then holds the new
    // content and the former target keeps its own.
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
    EXPECT_EQ(WriteFileAtomically(Path("link"), Bytes("two")), ozu::sOk);
    EXPECT_EQ(Read(Path("target")), "target content");
    EXPECT_EQ(Read(Path("link")), "two");
}

TEST_F(WriteFileAtomicallyTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    Write(Path("settings"), "old");
    // The file size limit makes the write of the temporary file fail halfway.
    rlimit previous = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default this signal ends the process; ignored, it lets the write return EFBIG instead.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered, so it can be raised again without privileges. With 2 bytes
    // allowed, the 11 bytes of new content cannot be completed.
    limited.rlim_cur = 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and compared after the limit is lifted, since test output written to a
    // file would run into the same limit.
    const result_t result = WriteFileAtomically(Path("settings"), Bytes("new content"));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(result, ozu::ResultFromErrno(EFBIG));
    EXPECT_EQ(Read(Path("settings")), "old");
    EXPECT_FALSE(Exists(Path("settings.tmp")));
}

TEST_F(WriteFileAtomicallyTest, AnUnremovableTemporaryNameLeavesTheOldFile) {
    Write(Path("settings"), "old");
    ASSERT_EQ(::mkdir(Path("settings.tmp").c_str(), 0755), 0);
    // A directory with something in it cannot be removed like a stale file, so the temporary name
    // stays taken and the call reports EEXIST.
    Write(Path("settings.tmp/inside"), "x");
    EXPECT_EQ(WriteFileAtomically(Path("settings"), Bytes("new")), ozu::ResultFromErrno(EEXIST));
    EXPECT_EQ(Read(Path("settings")), "old");
}

TEST_F(WriteFileAtomicallyTest, UnwritableDirectoryIsAccessDenied) {
    Write(Path("settings"), "old");
    // Mode 0555 lets files be found and read but none be created, so the temporary file cannot be
    // made.
    ASSERT_EQ(::chmod(m_directory.c_str(), 0555), 0);
    // Root passes every permission check, so the write is tried by an ordinary user.
    const pid_t child = ::fork();
    if (child == 0) {
        // The child gives up root for good by setting all three user ids. Its exit status is 2 if
        // that fails, 1 for a wrong result and 0 for the expected one.
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        ::_exit(WriteFileAtomically(Path("settings"), Bytes("new")) == ozu::eAccessDenied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The parent sees the child's result only through this status; _exit in the child keeps it
    // from running the rest of the tests or the exit handlers.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Read(Path("settings")), "old");
    EXPECT_FALSE(Exists(Path("settings.tmp")));
}

TEST_F(WriteFileAtomicallyTest, PathOfADirectoryIsRefused) {
    // A path that ends in a slash names no file, so there is nothing to replace.
    EXPECT_EQ(WriteFileAtomically(m_directory + "/", Bytes("x")), ozu::ResultFromErrno(EISDIR));
}

TEST(FileTypeFromModeTest, TypeBitsDecide) {
    // Permission and set-user-id bits have no influence, and a mode without type bits, such as
    // 0644, counts as a regular file.
    const std::pair<uint32_t, FileObjectType::Type> cases[] = {
        {S_IFREG | 0755, FileObjectType::File},
        {S_IFREG | 04000, FileObjectType::File},
        {S_IFDIR | 0700, FileObjectType::Directory},
        {S_IFCHR, FileObjectType::CharacterDevice},
        {S_IFBLK, FileObjectType::BlockDevice},
        {S_IFIFO, FileObjectType::NamedPipe},
        {S_IFLNK | 0777, FileObjectType::SymbolicLink},
        {S_IFSOCK, FileObjectType::Socket},
        {0644, FileObjectType::File},
    };
    for (const auto& [mode, type] : cases)
        EXPECT_EQ(FileTypeFromMode(mode), type) << std::oct << mode;
}

TEST(AppControlFileTypeTest, FormatCodes) {
    // Codes are matched exactly: the last row differs from the first by one and is unknown.
    const std::pair<uint32_t, AppControlFileType::Type> cases[] = {
        {0xD716CC51, AppControlFileType::Executable},
        {0xEA0395B2, AppControlFileType::Executable},
        {0xB731E6B2, AppControlFileType::Executable},
        {0x8940E804, AppControlFileType::Script},
        {0x00529C9A, AppControlFileType::Script},
        {0x58B0B24C, AppControlFileType::Script},
        {0, AppControlFileType::Unknown},
        {0xD716CC50, AppControlFileType::Unknown},
    };
    for (const auto& [code, type] : cases)
        EXPECT_EQ(GetAppControlFileType(code), type) << std::hex << code;
}

TEST(FileStatusTest, FillsFromTheDescriptorAndLeavesItOnFailure) {
    // A file under /proc has the same file system type on every Linux machine, so the expected
    // number can be fixed.
    const int file = ::open("/proc/self/status", O_RDONLY);
    FileStatusInfo info;
    EXPECT_EQ(GetFileStatusWithFsType(file, info), ozu::sOk);
    struct stat expected = {};
    ::fstat(file, &expected);
    EXPECT_EQ(info.inode, expected.st_ino);
    EXPECT_EQ(info.mode, expected.st_mode);
    EXPECT_EQ(info.ownerUid, expected.st_uid);
    EXPECT_EQ(info.fileSystemType, 0x9FA0);
    ::close(file);

    FileStatusInfo untouched;
    // The descriptor is closed by now, so the call fails with EBADF, and the preset inode shows
    // that the structure was not cleared.
    untouched.inode = 77;
    EXPECT_EQ(GetFileStatus(file, untouched), ozu::ResultFromErrno(EBADF));
    EXPECT_EQ(untouched.inode, 77u);
}

struct PathTextCase {
    const char* path;
    const char* parent;
    const char* base;
};

TEST(PathTextTest, ParentAndBaseName) {
    // The text is split at the last slash, which belongs to neither part unless the parent is the
    // root: "/etc" gives "/" and "etc". A trailing slash leaves the base name empty, and "/" alone
    // has neither part.
    const PathTextCase cases[] = {
        {"/", "", ""},
        {"/etc", "/", "etc"},
        {"/etc/passwd", "/etc", "passwd"},
        {"passwd", "", "passwd"},
        {"/etc/", "/etc", ""},
        {"a/b/", "a/b", ""},
        {"", "", ""},
    };
    for (const PathTextCase& item : cases) {
        EXPECT_STREQ(GetParentPath(item.path).c_str(), item.parent) << item.path;
        EXPECT_STREQ(GetBaseName(item.path).c_str(), item.base) << item.path;
    }
}

TEST(PathTextTest, StrictlyInside) {
    // The path must continue after a slash, so "/ab" is not inside "/a", and a directory is never
    // inside itself. It makes no difference whether the directory ends in a slash, and an empty
    // one contains all the absolute paths tried here.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/a", "/a/b", true},  {"/a", "/a/b/c", true}, {"/a", "/a", false}, {"/a", "/ab", false},
        {"/a/", "/a/", false}, {"/a/", "/a/b", true},  {"", "/x", true},    {"", "/", true},
    };
    for (const auto& [directory, path, inside] : cases)
        EXPECT_EQ(IsStrictlyInside(ozu::types::string8_t(directory), path), inside)
            << directory << " " << path;
}

TEST(TooLongPathTextTest, MarkerWithDeviceAndInode) {
    EXPECT_STREQ(TooLongPathText(2049, 131).c_str(), "<PATH IS TOO LONG> (device: 2049, inode: 131)");
    const ozu::types::string8_t zero = TooLongPathText(0, 0);
    EXPECT_STREQ(zero.c_str(), "<PATH IS TOO LONG> (device: 0, inode: 0)");
    // The marker is recognised in narrow and in wide text, whatever numbers follow it.
    EXPECT_TRUE(IsTooLongPathText(std::string_view(zero.c_str())));
    EXPECT_TRUE(IsTooLongPathText(std::u16string_view(u"<PATH IS TOO LONG> (device: 1, inode: 2)")));
    // The beginning of the marker alone is not enough.
    EXPECT_FALSE(IsTooLongPathText(std::string_view("<PATH IS TOO")));
    EXPECT_FALSE(IsTooLongPathText(std::u16string_view(u"/etc/passwd")));
}

// Set by the handler in the child's copy of the memory, so the parent can learn of it only from
// the exit status.
bool g_forkHandlerRan = false;

TEST(RawForkTest, ChildRunsWithoutForkHandlers) {
    ::pthread_atfork(nullptr, nullptr, [] { g_forkHandlerRan = true; });
    // The handler registered just before runs in children made by an ordinary fork; a raw one must
    // bypass it.
    const pid_t child = RawFork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(g_forkHandlerRan ? 1 : 42);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 42 means the flag was still unset in the child, while 1 would mean that the handler ran.
    EXPECT_EQ(WEXITSTATUS(status), 42);
}

}  // namespace
}  // namespace qel::tools
