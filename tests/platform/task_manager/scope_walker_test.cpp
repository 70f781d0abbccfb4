#include "platform/task_manager/scope_walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace platform::task_manager {
namespace {

namespace fs = std::filesystem;

class ScopeWalkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/scope_walker_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }

    void File(const fs::path& relative) {
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative) << relative.string();
    }
    qel::settings::ScanScope Scope(std::initializer_list<std::string> paths) const {
        qel::settings::ScanScope scope;
        for (const std::string& path : paths) {
            qel::settings::ScanArea area;
            area.path = ozu::types::string8_t(path.c_str());
            scope.areas.push_back(area);
        }
        return scope;
    }
    std::string Path(const fs::path& relative) const { return (m_root / relative).string(); }

    fs::path m_root;
};

TEST_F(ScopeWalkerTest, EntriesThatVanishDuringTheWalkDoNotEndIt) {
    // Folders that are removed after the walk has listed them lie between those that stay, whatever
    // order the directory gives.
    std::set<std::string> kept;
    for (int i = 0; i < 6; ++i) {
        File("keep" + std::to_string(i) + "/file");
        File("keep" + std::to_string(i) + "/deep/file");
        kept.insert(Path("keep" + std::to_string(i) + "/file"));
        kept.insert(Path("keep" + std::to_string(i) + "/deep/file"));
        File("vanish" + std::to_string(i) + "/file");
        File("vanish" + std::to_string(i) + "/deep/file");
    }
    std::set<std::string> visited;
    const WalkResult result =
        WalkScope(Scope({m_root.string()}), [&](const scanner::ScannedObject& file, double) {
            if (visited.empty()) {
                for (int i = 0; i < 6; ++i) {
                    fs::remove_all(m_root / ("vanish" + std::to_string(i)));
                }
            }
            visited.insert(file.path);
            return true;
        });
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.walkedAreas, 1u);
    EXPECT_EQ(result.unreadable, 0u) << "a folder that is gone is not a folder left out";
    for (const std::string& path : kept) {
        EXPECT_TRUE(visited.count(path)) << path << " was not walked";
    }
}

TEST_F(ScopeWalkerTest, AnAreaThatCannotBeOpenedIsCountedAndTheOthersWalked) {
    File("a/file");
    const std::string missing = Path("missing");
    std::vector<std::string> visited;
    const WalkResult result =
        WalkScope(Scope({missing, Path("a")}), [&](const scanner::ScannedObject& file, double) {
            visited.push_back(file.path);
            return true;
        });
    EXPECT_EQ(result.walkedAreas, 1u);
    ASSERT_EQ(result.unopened.size(), 1u);
    EXPECT_EQ(result.unopened[0].path, missing);
    EXPECT_EQ(result.unopened[0].error, ENOENT);
    EXPECT_EQ(visited, std::vector<std::string>{Path("a/file")});
}

TEST_F(ScopeWalkerTest, FilesAreHandedOverWithTheirKindAndNoLinkIsFollowed) {
    File("tree/file");
    File("outside/target");
    ASSERT_EQ(::mkfifo(Path("tree/pipe").c_str(), 0600), 0);
    fs::create_symlink(m_root / "outside/target", m_root / "tree/file-link");
    fs::create_directory_symlink(m_root / "outside", m_root / "tree/folder-link");
    std::vector<std::string> visited;
    const WalkResult result = WalkScope(Scope({Path("tree")}), [&](const scanner::ScannedObject& file,
                                                                   double) {
        visited.push_back(file.path + (file.kind == scanner::ObjectKind::Special ? " special" : " regular"));
        struct stat info {};
        EXPECT_EQ(::fstatat(file.directory, file.name, &info, AT_SYMLINK_NOFOLLOW), 0) << file.path;
        EXPECT_EQ(info.st_ino, file.inode);
        return true;
    });
    EXPECT_TRUE(result.completed);
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited,
              (std::vector<std::string>{Path("tree/file") + " regular", Path("tree/pipe") + " special"}));
}

TEST_F(ScopeWalkerTest, AFileAreaIsItsOneObject) {
    File("one");
    std::vector<std::string> visited;
    double last = 0;
    const WalkResult result =
        WalkScope(Scope({Path("one")}), [&](const scanner::ScannedObject& file, double progress) {
            visited.push_back(file.path + "|" + file.name);
            last = progress;
            return true;
        });
    EXPECT_EQ(result.walkedAreas, 1u);
    EXPECT_EQ(visited, std::vector<std::string>{Path("one") + "|one"});
    EXPECT_DOUBLE_EQ(last, 1.0);
}

TEST_F(ScopeWalkerTest, DeepTreesAreWalkedWithAFewDescriptors) {
    fs::path deep;
    for (int i = 0; i < 150; ++i) {
        deep /= "d";
    }
    File(deep / "bottom");
    File("d/top");
    std::set<std::string> visited;
    std::vector<double> progress;
    const WalkResult result =
        WalkScope(Scope({m_root.string()}), [&](const scanner::ScannedObject& file, double done) {
            visited.insert(file.path);
            progress.push_back(done);
            return true;
        });
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.unreadable, 0u);
    EXPECT_EQ(visited, (std::set<std::string>{Path(deep / "bottom"), Path("d/top")}));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(ScopeWalkerTest, FoldersBelowTheDepthLimitAreLeftOutAndCounted) {
    WalkOptions options;
    options.maxDepth = 40;
    const std::size_t levels = options.maxDepth + 3;
    int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    for (std::size_t level = 0; level < levels; ++level) {
        if (level == 10) {
            ::close(::openat(fd, "shallow", O_WRONLY | O_CREAT, 0600));
        }
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
    }
    ::close(::openat(fd, "bottom", O_WRONLY | O_CREAT, 0600));
    ::close(fd);
    std::vector<std::string> visited;
    const WalkResult result = WalkScope(
        Scope({m_root.string()}),
        [&](const scanner::ScannedObject& file, double) {
            visited.push_back(file.path);
            return true;
        },
        options);
    EXPECT_TRUE(result.completed);
    std::string shallow = m_root.string();
    for (int level = 0; level < 10; ++level) {
        shallow += "/d";
    }
    EXPECT_EQ(visited, std::vector<std::string>{shallow + "/shallow"});
    EXPECT_EQ(result.tooDeep, 1u);
    EXPECT_EQ(result.unreadable, 1u);
}

TEST_F(ScopeWalkerTest, AFolderMovedAwayDuringTheWalkLeavesTheRestOfTheWalkInPlace) {
    // Deeper than the descriptors the walk keeps open, so that the way back opens the folders again.
    fs::path deep = "top";
    for (int level = 0; level < 100; ++level) {
        deep /= "d";
        File(deep / "file");
    }
    File("top/later");
    File("outside/other");
    const fs::path moved = m_root / "top/d/d/d";
    std::set<std::string> visited;
    bool done = false;
    const WalkResult result =
        WalkScope(Scope({Path("top")}), [&](const scanner::ScannedObject& file, double) {
            visited.insert(file.path);
            if (!done && file.path.size() > Path(deep).size()) {
                fs::rename(moved, m_root / "outside/moved");
                done = true;
            }
            return true;
        });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(done);
    EXPECT_TRUE(visited.count(Path("top/d/file")));
    EXPECT_TRUE(visited.count(Path("top/d/d/file")));
    EXPECT_TRUE(visited.count(Path("top/later"))) << "the walk did not go on in the area after the move";
    EXPECT_FALSE(visited.count(Path("outside/other")));
    for (const std::string& path : visited) {
        EXPECT_EQ(path.rfind(Path("top") + "/", 0), 0u) << path;
    }
}

// Links on an area's own path: followed only where nobody but root or the walk's own user could have
// put them.
TEST_F(ScopeWalkerTest, LinksOnAnAreaPathAreFollowedOnlyWhenNoOtherUserCouldHavePlacedThem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give links and folders away";
    }
    File("target/file");
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);  // for the walk as another user too
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"root's link in root's folder", 0755, 0, true},
        {"root's link in a sticky folder open to all", 01777, 0, true},
        {"another user's link", 0755, 65534, false},
        {"root's link in a folder open to all", 0777, 0, false},
        {"root's link in a group-writable folder", 0775, 0, false},
        {"the walk's own user's link, in that user's folder", 0755, 4242, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = m_root / ("case" + std::to_string(number++));
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        fs::create_directory_symlink(m_root / "target", folder / "link");
        ASSERT_EQ(::lchown((folder / "link").c_str(), c.linkOwner, c.linkOwner), 0);
        // A walk for the user 4242 runs with that file-system identity, in that user's folder.
        const bool asUser = c.linkOwner == 4242;
        if (asUser) {
            ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
        }
        for (const fs::path& area : {folder / "link", folder / "link" / "file"}) {
            std::vector<std::string> visited;
            if (asUser) {
                ::setfsuid(4242);
            }
            const WalkResult result =
                WalkScope(Scope({area.string()}), [&](const scanner::ScannedObject& file, double) {
                    visited.push_back(file.path);
                    return true;
                });
            if (asUser) {
                ::setfsuid(0);
            }
            if (c.followed) {
                EXPECT_EQ(visited, std::vector<std::string>{(folder / "link" / "file").string()}) << area;
                EXPECT_TRUE(result.unopened.empty()) << area;
            } else {
                EXPECT_TRUE(visited.empty()) << area;
                ASSERT_EQ(result.unopened.size(), 1u) << area;
                EXPECT_EQ(result.unopened[0].error, ELOOP) << area;
            }
        }
    }
}

TEST_F(ScopeWalkerTest, SkippedTreesAndExclusionsAreNotEntered) {
    File("data/events.db");
    File("excluded/file");
    File("kept/file");
    qel::settings::ScanScope scope = Scope({m_root.string()});
    qel::settings::ScanExclusion exclusion;
    exclusion.path = ozu::types::string8_t(Path("excluded").c_str());
    exclusion.use = true;
    scope.exclusions.push_back(exclusion);
    std::vector<std::string> visited;
    WalkOptions options;
    options.skippedTrees.push_back(Path("data"));
    WalkScope(
        scope,
        [&](const scanner::ScannedObject& file, double) {
            visited.push_back(file.path);
            return true;
        },
        options);
    EXPECT_EQ(visited, std::vector<std::string>{Path("kept/file")});
}

TEST_F(ScopeWalkerTest, TheVisitorEndsTheWalk) {
    File("a");
    File("b");
    int visits = 0;
    const WalkResult result = WalkScope(Scope({m_root.string()}), [&](const scanner::ScannedObject&, double) {
        ++visits;
        return false;
    });
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(visits, 1);
}

}  // namespace
}  // namespace platform::task_manager
