/*
 * Drives the path wrappers with a path of 9999 bytes, more than the kernel takes in one call, and
 * compares results, errno and open descriptors with what plain system calls give. The fixture
 * builds the tree level by level through directory descriptors and makes its scratch directory the
 * working directory, so the relative paths resolve there. Working directory, descriptor table and
 * errno are shared by the whole process, which is why tests restore or reset them. The last tests
 * open paths as a process given by its id sees them.
 */
#include "qel_common/tools/long_path/long_path.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

namespace qel::tools {
namespace {

// Snapshot of the process's descriptors, taken before and after a test body to find leaks.
std::set<int> OpenDescriptors() {
    std::set<int> open;
    DIR* directory = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(directory))
        if (entry->d_name[0] != '.')
            open.insert(std::atoi(entry->d_name));
    // The scan itself holds a descriptor that shows up in the listing; left in, it would make
    // snapshots depend on the number it happened to get.
    open.erase(::dirfd(directory));
    ::closedir(directory);
    return open;
}

// A scratch directory that is also the working directory, holding a tree of 100 names of 99 bytes
// joined by "/" (9999 bytes) whose last name is a file.
class LongPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/long_path_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_scratch = pattern;
        ASSERT_EQ(::getcwd(m_previous, sizeof m_previous), m_previous);
        ASSERT_EQ(::chdir(m_scratch.c_str()), 0);

        // No single call could create the full path, so each level is made relative to the
        // descriptor of the one above. The parent is closed once the child is open, so the loop
        // holds at most two descriptors.
        int directory = ::open(".", O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < 99; ++level) {
            const std::string name = Name(level);
            ASSERT_EQ(::mkdirat(directory, name.c_str(), 0755), 0);
            const int next = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(directory);
            directory = next;
            m_deep += name + "/";
        }
        const std::string last = Name(99);
        const int file = ::openat(directory, last.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(file, "data", 4), 4);
        ::close(file);
        ::close(directory);
        // 99 directory names with their "/" give 9900 bytes, and the file name of 99 bytes makes
        // 9999.
        m_deep += last;
    }

    void TearDown() override {
        // Leaves the scratch tree before removing it, so the process is not left in a deleted
        // directory and the next test can record a valid one.
        ASSERT_EQ(::chdir(m_previous), 0);
        const std::string command = "rm -rf '" + m_scratch + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Levels 0 and 26 both give 98 times "a" and an "x"; repeats do no harm because they lie at
    // different depths.
    static std::string Name(int level) { return std::string(98, static_cast<char>('a' + level % 26)) + "x"; }

    std::string m_scratch;
    std::string m_deep;  // relative, 9999 bytes
    char m_previous[4096] = {};
};

TEST_F(LongPathTest, DeepPathWorksThroughEveryWrapperAndClosesWhatItOpened) {
    ASSERT_EQ(m_deep.size(), 9999u);
    const std::set<int> before = OpenDescriptors();

    struct stat info = {};
    EXPECT_EQ(Stat(m_deep, info), 0);
    EXPECT_EQ(info.st_size, 4);
    EXPECT_EQ(LStat(m_deep, info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // sFalse is the answer "no", distinct from the error codes for a path that can't be examined.
    EXPECT_EQ(IsPseudoFileSystem(m_deep), ozu::sFalse);
    EXPECT_EQ(CanWriteParentDirectory(m_deep), 0);

    const int file = OpenFile(m_deep, O_RDONLY | O_CLOEXEC, 0);
    ASSERT_GE(file, 0);
    char data[8] = {};
    EXPECT_EQ(::read(file, data, sizeof data), 4);
    ::close(file);

    // Cutting at the last "/" leaves 9899 bytes, still too long for a plain open.
    const std::string parent = m_deep.substr(0, m_deep.rfind('/'));
    const int directory = OpenDirectory(parent);
    ASSERT_GE(directory, 0);
    EXPECT_EQ(::faccessat(directory, Name(99).c_str(), F_OK, 0), 0);
    ::close(directory);

    char value[16] = {};
    errno = 0;
    EXPECT_EQ(GetXattr(m_deep, "user.missing", value, sizeof value), -1);
    // ENODATA shows that the file was reached and only the attribute is absent; a failed walk
    // would give another errno.
    EXPECT_EQ(errno, ENODATA);

    EXPECT_EQ(RemoveFile(m_deep), ozu::sOk);
    EXPECT_EQ(Stat(m_deep, info), -1);
    EXPECT_EQ(errno, ENOENT);
    // The second removal finds nothing, and ENOENT comes back as a result code instead of through
    // errno.
    EXPECT_EQ(RemoveFile(m_deep), ozu::eFileNotFound);

    // Covers the failing calls too: a walk that ends in an error must also release its
    // directories.
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(LongPathTest, WindowBoundary) {
    // 4095 bytes take the plain call, which the kernel accepts; 4096 bytes, which it refuses, the walk.
    const std::string prefix = m_deep.substr(0, 100 * 40);  // 40 whole names, each with its "/"
    // The prefix has 4000 bytes, so this name has 95 and the shorter one 94.
    const std::string name(4095 - prefix.size(), 'f');
    const std::string shorter = name.substr(1);
    for (const std::string& file : {name, shorter}) {
        const int made = ::open((prefix + file).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(made, 0);
        ::close(made);
    }
    const std::string plain = prefix + name;
    // 2 + 4000 + 94 = 4096 bytes. The "./" adds length without changing the file that is meant.
    const std::string walked = "./" + prefix + shorter;
    ASSERT_EQ(plain.size(), 4095u);
    ASSERT_EQ(walked.size(), 4096u);

    struct stat info = {};
    EXPECT_EQ(LStat(plain, info), 0);
    EXPECT_EQ(LStat(walked, info), 0);
    // The kernel's limit of 4096 includes the ending zero, so 4095 is the longest text it takes.
    // This confirms that the wrapper's success one step earlier did not come from a plain call.
    EXPECT_EQ(::lstat(walked.c_str(), &info), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

struct WalkFailure {
    const char* what;
    std::string path;
    int error;
};

// LStat and OpenFile must report the same errno for the same path, so the clean-up after a failed
// step may not overwrite it. A leading separator changes the outcome for one overlong name:
// ENAMETOOLONG without it, ENOENT with it.
TEST_F(LongPathTest, WalkFailuresKeepTheErrnoOfTheFailingStep) {
    const WalkFailure cases[] = {
        {"a first window without any separator", std::string(5000, 'n'), ENAMETOOLONG},
        {"only the leading separator in the first window", "/" + std::string(5000, 'n'), ENOENT},
        {"a missing directory on the way", "missing/" + m_deep, ENOENT},
        {"a file used as a directory", m_deep + "/" + std::string(10, 'x'), ENOTDIR},
    };
    for (const WalkFailure& failure : cases) {
        struct stat info = {};
        // Cleared before each call, so a value left by the previous one can't satisfy the check.
        errno = 0;
        EXPECT_EQ(LStat(failure.path, info), -1) << failure.what;
        EXPECT_EQ(errno, failure.error) << failure.what;
        errno = 0;
        EXPECT_EQ(OpenFile(failure.path, O_RDONLY, 0), -1) << failure.what;
        EXPECT_EQ(errno, failure.error) << failure.what;
    }
}

TEST_F(LongPathTest, ShortPathUnderADescriptorIsRelativeToIt) {
    const int directory = ::open(m_scratch.c_str(), O_RDONLY | O_DIRECTORY);
    struct stat info = {};
    // The first 99 bytes are the name of the top directory without its "/".
    EXPECT_EQ(StatAt(directory, m_deep.substr(0, 99), info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // F_GETFD fails on a closed descriptor, so success proves that StatAt did not close the one it
    // was lent.
    EXPECT_EQ(::fcntl(directory, F_GETFD), 0) << "the caller's descriptor stays open";
    ::close(directory);
}

TEST_F(LongPathTest, WalkedMetadataReadsDoNotWaitOnAFifo) {
    const std::string parent = m_deep.substr(0, m_deep.rfind('/'));
    const std::string fifo = parent + "/fifo";
    const int directory = OpenDirectory(parent);
    // Made relative to the parent's descriptor, because the full path of 9904 bytes is too long
    // for a plain mkfifo.
    ASSERT_EQ(::mkfifoat(directory, "fifo", 0600), 0);
    ::close(directory);
    // Opening a FIFO for reading would wait for a writer; the walked statfs must answer at once.
    EXPECT_EQ(IsPseudoFileSystem(fifo), ozu::sFalse);
    char value[4];
    // Only the failure and the prompt return are asserted, not the errno.
    EXPECT_EQ(GetXattr(fifo, "user.missing", value, sizeof value), -1);
}

struct PseudoCase {
    const char* path;
    result_t expected;
};

// The answer has three outcomes: sOk for a pseudo file system, sFalse for another one and an error
// code when the path does not exist.
TEST(PseudoFileSystemTest, ProcAndSysAreSkippedOthersAreNot) {
    const PseudoCase cases[] = {
        {"/proc/self/status", ozu::sOk},
        {"/sys/kernel", ozu::sOk},
        {"/usr/bin", ozu::sFalse},
        {"/no/such/path", ozu::eFileNotFound},
    };
    for (const PseudoCase& item : cases)
        EXPECT_EQ(IsPseudoFileSystem(item.path), item.expected) << item.path;
    // The UTF-16 overload must agree with the byte version.
    EXPECT_EQ(IsPseudoFileSystem(ozu::types::string16_t(u"/proc/self/status")), ozu::sOk);
}

TEST(CanWriteParentDirectoryTest, ParentOfABareNameIsEmpty) {
    errno = 0;
    // A bare name is not taken as lying in the working directory: its parent is the empty path,
    // which the kernel answers with ENOENT.
    EXPECT_EQ(CanWriteParentDirectory("passwd"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(CanWriteParentDirectory("/tmp/x"), 0);
    // Whether "/" is writable depends on the user running the test, so the expected value is asked
    // from the system.
    EXPECT_EQ(CanWriteParentDirectory("/x"), ::access("/", W_OK | X_OK));
}

TEST(LinkTextTest, ReadLinkAndDescriptorPath) {
    ozu::types::string8_t target;
    EXPECT_EQ(ReadLink("/proc/self/cwd", target), ozu::sOk);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(target.c_str(), cwd);
    EXPECT_EQ(ReadLink("/no/such/link", target), ozu::eFileNotFound);

    const int descriptor = ::open("/proc/self/status", O_RDONLY);
    EXPECT_EQ(GetDescriptorPath(descriptor, target), ozu::sOk);
    // "/proc/self" resolves to a directory named by the process id, so only the ending is
    // compared; "/status" has 7 characters.
    EXPECT_EQ(std::string(target.c_str()).rfind("/status"), std::string(target.c_str()).size() - 7);
    ::close(descriptor);
    // The number is closed by now and must give an error, not the text of the earlier success.
    EXPECT_EQ(GetDescriptorPath(descriptor, target), ozu::eFail);
}

TEST(CloseRetryingTest, KeepsErrno) {
    const int descriptor = ::open("/dev/null", O_RDONLY);
    errno = EXDEV;
    CloseRetrying(descriptor);
    // EXDEV is a marker that closing does not set. It has to be checked before the fcntl below,
    // which sets errno itself.
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

class ProcessViewTest : public LongPathTest {};

TEST_F(ProcessViewTest, RelativePathOpensBelowTheWorkingDirectory) {
    int directory = -1, file = -1;
    // Joins the first two names, 199 bytes in all.
    const std::string relative = m_deep.substr(0, 99) + "/" + m_deep.substr(100, 99);
    ASSERT_EQ(::mkdirat(AT_FDCWD, (relative + "/leaf").c_str(), 0755), 0);
    const int made = ::open((relative + "/leaf/f").c_str(), O_WRONLY | O_CREAT, 0644);
    ::close(made);
    // Widening byte by byte gives valid UTF-16 only because the names are plain ASCII.
    const std::u16string path16(relative.begin(), relative.end());
    EXPECT_EQ(
        OpenProcessFile(::getpid(), ozu::types::string16_t((path16 + u"/leaf/f").c_str()), directory, file),
        ozu::sOk);
    struct stat opened = {}, expected = {};
    ASSERT_EQ(::fstat(file, &opened), 0);
    ASSERT_EQ(::stat((relative + "/leaf/f").c_str(), &expected), 0);
    // Inode numbers are compared because the two opens used different routes to the file.
    EXPECT_EQ(opened.st_ino, expected.st_ino);
    ::close(directory);
    ::close(file);
}

// The last name is not opened: the descriptor returned is that of the directory holding it, here
// the scratch directory. The three spellings begin with one, two and three separators and must all
// lead there.
TEST_F(ProcessViewTest, AbsolutePathStaysBelowTheProcessRootWhateverItsLeadingSeparators) {
    const std::string absolute = m_scratch + "/" + m_deep.substr(0, 99);
    const std::u16string path16(absolute.begin(), absolute.end());
    for (const std::u16string& given : {path16, u"/" + path16, u"//" + path16}) {
        int directory = -1;
        EXPECT_EQ(OpenProcessDirectory(::getpid(), ozu::types::string16_t(given.c_str()), directory),
                  ozu::sOk);
        struct stat opened = {}, expected = {};
        ASSERT_EQ(::fstat(directory, &opened), 0);
        ASSERT_EQ(::stat(m_scratch.c_str(), &expected), 0);
        EXPECT_EQ(opened.st_ino, expected.st_ino);
        ::close(directory);
    }
}

// A slot owns the descriptor stored in it, so storing a new one closes the old.
TEST(ProcessViewSlotTest, StoringReplacesThePreviousDescriptor) {
    int slot = ::open("/dev/null", O_RDONLY);
    const int previous = slot;
    EXPECT_EQ(OpenProcessRoot(::getpid(), slot), ozu::sOk);
    // The kernel hands out the lowest free number, so a different one shows that the new
    // descriptor was opened while the old was still open.
    EXPECT_NE(slot, previous);
    EXPECT_EQ(::fcntl(previous, F_GETFD), -1);
    // The id is far above the largest one Linux assigns, so no such process exists. After the
    // failure the slot holds -1, not a stale number.
    EXPECT_EQ(OpenProcessCwd(0x7FFFFFF0, slot), ozu::eFail);
    EXPECT_EQ(slot, -1);
}

}  // namespace
}  // namespace qel::tools
