/*
 * Runs the path functions against a real directory tree that is created for each TempDir test and
 * deleted after it. The tests create and remove files and directories through the functions, then
 * check the outcome with the library's own queries or with plain system calls. DeepPath supplies
 * paths beyond the length the kernel takes in one call, which the library has to walk piece by
 * piece. The remaining tests cover the directory enumerator and the joining of paths without
 * touching that tree.
 */
#include "ozu/fs/filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ozu::filesystem {
namespace {

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/ozu_fs_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override {
        // The tests leave files, links and whole trees behind, so the removal has to be recursive.
        // It uses the shell command instead of the functions under test.
        const std::string command = "rm -rf '" + m_root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
    void MakeFile(const std::string& relative) const {
        // The mode argument is required because O_CREAT is given; 0600 lets the owner read and
        // write.
        const int fd = ::open(Path(relative).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        // lstat looks at the name itself, so a link counts as existing even when its target is
        // gone.
        return ::lstat(path.c_str(), &st) == 0;
    }

    // Builds directories of 200-byte names below the root with *at calls until the path of the last one
    // plus "/" and a name of `nameLength` bytes is exactly `total` bytes long; returns that full path.
    std::string DeepPath(size_t total) const {
        std::string path = m_root;
        // Each step works relative to an open directory, so the names given to the kernel stay
        // short however long the full path becomes.
        int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_GE(fd, 0);
        const std::string name(200, 'd');
        // A directory is added while more than 10 bytes would remain for the last name, which
        // therefore has 11 to 211 bytes, within the usual limit of 255. With the 18-byte root and
        // a total of 4096, 20 directories give 4038 bytes, and the last name takes the other 57.
        while (path.size() + 1 + name.size() + 1 + 10 < total) {
            EXPECT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            EXPECT_GE(next, 0);
            ::close(fd);
            // The parent is closed before its descriptor is replaced, so one directory is held
            // open at a time.
            fd = next;
            path += "/" + name;
        }
        const std::string last(total - path.size() - 1, 'f');
        const int file = ::openat(fd, last.c_str(), O_CREAT | O_WRONLY, 0600);
        EXPECT_GE(file, 0);
        ::close(file);
        ::close(fd);
        path += "/" + last;
        EXPECT_EQ(path.size(), total);
        return path;
    }

    std::string m_root;
};

TEST_F(TempDir, LongPathsAreWalkedFromTheKernelLimitOn) {
    struct Case {
        size_t length;
        // The kernel's limit of 4096 bytes includes the terminating zero. A path of 4095
        // characters is still passed whole; from 4096 on it has to be walked.
        bool walked;
    } cases[] = {{4095, false}, {4096, true}, {9000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path = DeepPath(c.length);
        detail::LongPath prepared;
        ASSERT_EQ(prepared.Open(path.c_str()), sOk);
        // A path that needs no walk is resolved from the working directory, which AT_FDCWD stands
        // for.
        EXPECT_EQ(prepared.Directory() != AT_FDCWD, c.walked);
        EXPECT_EQ(IsExists(path.c_str()), sOk);
        EXPECT_EQ(IsDirectory(path.c_str()), sFalse);
        EXPECT_EQ(RemoveFile(path.c_str()), sOk);
        EXPECT_EQ(IsExists(path.c_str()), eFileNotFound);
        EXPECT_EQ(RemoveFile(path.c_str()), eFileNotFound);
        // Clears the tree before the next pass, because DeepPath creates directories of the same
        // names and mkdirat fails on one that exists.
        ASSERT_EQ(RemoveDirectoryRecursively(types::string8_t(Path(std::string(200, 'd')).c_str())), sOk);
    }
}

TEST_F(TempDir, ComponentLongerThanTheKernelAcceptsIsNotFound) {
    const std::string path = Path(std::string(5000, 'x'));
    struct stat st {};
    // A name that long cannot exist, so the answer is the ordinary "not found" and not an error
    // about the length.
    EXPECT_EQ(LStat(path.c_str(), &st), eFileNotFound);
    EXPECT_EQ(RemoveDirectory(path.c_str()), eFileNotFound);
}

TEST_F(TempDir, CreatesMissingDirectories) {
    ASSERT_EQ(::mkdir(Path("a").c_str(), 0700), 0);
    MakeFile("a/file");
    struct Case {
        const char* relative;
        result_t result;
        // Rows run in order in the same tree and build on "a" and "a/file", which are made above.
        // A regular file is refused both as the target and as a directory on the way to it.
        const char* created;  // checked to be a directory afterwards; null for none
    } cases[] = {
        {"a", sOk, "a"},
        {"a/b/c", sOk, "a/b/c"},
        {"a//d/e", sOk, "a/d/e"},
        {"a/f/", sOk, "a/f"},
        {"a/file", eInvalidPathName, nullptr},
        {"a/file/g", eInvalidPathName, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        types::string8_t directory(Path(c.relative).c_str());
        EXPECT_EQ(CreateDirectoryRecursively(directory), c.result);
        // The path is passed as a modifiable string, so this checks that it reads the same after
        // the call, on success and on failure.
        EXPECT_EQ(directory, Path(c.relative).c_str());
        if (c.created != nullptr) {
            EXPECT_EQ(IsDirectory(Path(c.created).c_str()), sOk);
        }
    }
    // A prefix that is a link to a directory counts as a directory.
    ASSERT_EQ(::symlink(Path("a").c_str(), Path("link").c_str()), 0);
    types::string8_t throughLink(Path("link/h").c_str());
    EXPECT_EQ(CreateDirectoryRecursively(throughLink), sOk);
    // Looked up through the real directory, which shows that "h" was created behind the link.
    EXPECT_EQ(IsDirectory(Path("a/h").c_str()), sOk);
}

TEST_F(TempDir, RemovesTreesWithoutFollowingLinks) {
    ASSERT_EQ(::mkdir(Path("kept").c_str(), 0700), 0);
    MakeFile("kept/inside");
    types::string8_t tree(Path("tree/x/y").c_str());
    ASSERT_EQ(CreateDirectoryRecursively(tree), sOk);
    MakeFile("tree/file");
    MakeFile("tree/x/y/file");
    // Both links lead to "kept": this one is met while a tree is being removed, "dirlink" is
    // passed as the path itself.
    ASSERT_EQ(::symlink(Path("kept").c_str(), Path("tree/x/link").c_str()), 0);
    ASSERT_EQ(::symlink(Path("kept").c_str(), Path("dirlink").c_str()), 0);
    // The tree also holds an entry that is neither a file, a directory nor a link.
    ASSERT_EQ(::mkfifo(Path("tree/x/fifo").c_str(), 0600), 0);

    struct Case {
        std::string path;
        result_t result;
        // Path that must have vanished afterwards; empty where the call is expected to fail.
        std::string gone;
    } cases[] = {
        {Path("dirlink"), sOk, Path("dirlink")},
        {Path("tree"), sOk, Path("tree")},
        {Path("missing"), eFileNotFound, ""},
        {Path("kept/inside"), ePathNotFound, ""},
        {"", eInvalidArgument, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RemoveDirectoryRecursively(types::string8_t(c.path.c_str())), c.result);
        if (!c.gone.empty()) {
            EXPECT_FALSE(Exists(c.gone));
        }
    }
    // This file is also the one named directly in the table, where the removal had to refuse it.
    EXPECT_TRUE(Exists(Path("kept/inside"))) << "a link's target is never entered";
}

TEST_F(TempDir, RemovesTreesDeeperThanTheKernelLimit) {
    // Only the tree is needed here, so the returned path is dropped; its topmost directory is the
    // first 200-byte name.
    DeepPath(9000);
    const std::string top = Path(std::string(200, 'd'));
    EXPECT_EQ(RemoveDirectoryRecursively(types::string8_t(top.c_str())), sOk);
    EXPECT_FALSE(Exists(top));
}

TEST(DirectoryEnumeratorTest, EmptyPathIsTheWorkingDirectory) {
    detail::DirectoryEnumerator enumerator;
    ASSERT_EQ(enumerator.Open(""), sOk);
    EXPECT_EQ(enumerator.Path(), "./");
    // Open already stands on an entry, without a separate step to advance to it.
    EXPECT_NE(enumerator.Entry(), nullptr);
    detail::RecursiveDirectoryIterator iterator;
    // An iterator that was never opened has an empty current path.
    EXPECT_EQ(iterator.CurrentPath(), "");
}

TEST(AppendPathTest, JoinsWithOneSeparator) {
    struct Case {
        // An empty path gets no separator, since "/name" would be an absolute path, and an empty
        // name leaves no trailing one.
        const char* path;
        const char* name;
        const char* joined;
    } cases[] = {
        {"dir", "name", "dir/name"},
        {"dir/", "name", "dir/name"},
        {"", "name", "name"},
        {"dir", "", "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined);
        types::string8_t path(c.path);
        detail::AppendPath(path, types::string8_t(c.name));
        EXPECT_EQ(path, c.joined);
    }
    types::string8_t self("a longer directory name");
    // Path and name are the same string here, so growing the path must not spoil the name while it
    // is being read.
    detail::AppendPath(self, self);
    EXPECT_EQ(self, "a longer directory name/a longer directory name");
}

}  // namespace
}  // namespace ozu::filesystem
