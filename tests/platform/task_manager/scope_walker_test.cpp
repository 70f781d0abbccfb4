#include "platform/task_manager/scope_walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
