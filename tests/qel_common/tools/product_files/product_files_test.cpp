/*
 * Works on a real tree under /tmp, made afresh for each test, and checks how files are opened,
 * moved aside, replaced and reloaded when links or damaged content stand in the way. A secret file
 * beside the tree is the target of links that must not be followed, and its unchanged text shows
 * that nothing was written through them. SettingsLoad adds a small content check and drives
 * LoadSettingsFile through its recovery: the bad file moves aside, the last good copy takes its
 * place if there is one, and an event is written.
 */
#include "qel_common/tools/product_files/product_files.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qel::tools {
namespace {

namespace fs = std::filesystem;

// A scratch tree standing for the data tree: tree/store/ holds the files, tree/events/ the offline
// events; /etc-like secrets lie outside it.
class ProductFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/product_files_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(Tree() + "store");
        fs::create_directories(Tree() + "events");
        Write(m_root + "/secret", "root:$6$hash:19000:0:99999:7:::\n");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Ends with a slash, so names are appended directly. The secret is a sibling of the tree, not
    // a part of it.
    std::string Tree() const { return m_root + "/tree/"; }
    std::string Store(const std::string& name) const { return Tree() + "store/" + name; }
    std::string Secret() const { return m_root + "/secret"; }
    std::string Events() const { return Tree() + "events/"; }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next step looks at it.
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string Read(const std::string& path) {
        std::ifstream file(path);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> Entries(const std::string& directory) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.push_back(entry.path().filename());
        // directory_iterator gives entries in no particular order; sorting makes the result
        // repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Opens below the scratch tree; the errno of a failure, 0 for a descriptor.
    int OpenError(const std::string& path, int flags = O_RDONLY) const {
        const int fd = OpenBelow(Tree(), path, flags);
        // errno is read before another call can change it.
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        return error;
    }

    std::string m_root;
};

TEST_F(ProductFilesTest, RefusesEveryLinkBelowTheTreeAndNothingAboveIt) {
    Write(Store("plain.xml"), "<a/>");
    fs::create_symlink(Secret(), Store("linked.xml"));
    fs::create_directory_symlink(Tree() + "store", Tree() + "linked-store");
    fs::create_directory_symlink(Tree() + "store", Tree() + "events/linked-store");
    fs::create_directory_symlink(m_root + "/tree", m_root + "/tree-link");

    struct Case {
        std::string path;
        int error;
    };
    // Links are refused by where they stand, not only by where they lead: linked-store points
    // inside the tree and still gives ELOOP. A ".." is refused with EACCES even though this path
    // would end up at an existing file in the tree.
    const Case cases[] = {
        {Store("plain.xml"), 0},
        {Store("linked.xml"), ELOOP},
        // Only the layout's own links are followed (see below); any other link is refused, also one
        // directly in the tree that stays inside it.
        {Tree() + "linked-store/plain.xml", ELOOP},
        {Tree() + "events/linked-store/plain.xml", ELOOP},
        {Tree() + "store/../store/plain.xml", EACCES},
        {Store("missing.xml"), ENOENT},
        // Outside the tree only the file's own name is held to it.
        {m_root + "/tree-link/store/plain.xml", 0},
        {m_root + "/tree-link/store/linked.xml", ELOOP},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenError(c.path), c.error) << c.path;
    // Opening the link itself as a directory is refused as well, so asking for a directory is no
    // way around the rule.
    EXPECT_EQ(OpenError(Tree() + "linked-store", O_RDONLY | O_DIRECTORY), ELOOP);
}

// The data tree of an installed product: private -> install-current/private, install-current -> a version
// tree, both links directly in the tree and leading inside it.
TEST_F(ProductFilesTest, FollowsTheLayoutsLinksWithinTheTreeOnly) {
    fs::create_directories(Tree() + "install_1.0/private/storage");
    Write(Tree() + "install_1.0/private/storage/plain.xml", "<a/>");
    // One link has a relative target and the next an absolute one, so both forms are covered.
    // private/storage/plain.xml passes both: private leads to install-current/private, and
    // install-current leads to install_1.0.
    fs::create_directory_symlink("install_1.0", Tree() + "install-current");
    fs::create_directory_symlink(Tree() + "install-current/private", Tree() + "private");
    // Leads to the folder that really holds the secret, so ELOOP below is a refusal and not just a
    // missing file.
    fs::create_directory_symlink(m_root, Tree() + "outside");
    fs::create_symlink(Secret(), Tree() + "install_1.0/private/storage/linked.xml");
    fs::create_directory_symlink(m_root, Tree() + "install_1.0/private/deeper");

    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {Tree() + "private/storage/plain.xml", 0},
        {Tree() + "install-current/private/storage/plain.xml", 0},
        // A link in the tree that leads out of it, a link below the tree's root, a final link.
        {Tree() + "outside/secret", ELOOP},
        {Tree() + "private/deeper/secret", ELOOP},
        {Tree() + "private/storage/linked.xml", ELOOP},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenError(c.path), c.error) << c.path;
    // Where the product writes a file, the directory itself is opened: the layout's link ends the path.
    EXPECT_EQ(OpenError(Tree() + "private", O_RDONLY | O_DIRECTORY), 0);
    EXPECT_EQ(OpenError(Tree() + "install-current", O_RDONLY | O_DIRECTORY), 0);
    EXPECT_EQ(OpenError(Tree() + "outside", O_RDONLY | O_DIRECTORY), ELOOP);
    // The same link opened without O_DIRECTORY is refused: at the end of a path a layout link is
    // followed only when a directory is asked for.
    EXPECT_EQ(OpenError(Tree() + "private", O_RDONLY), ELOOP);
}

TEST_F(ProductFilesTest, MovesAsideUnderNewNamesWithoutReplacingEarlierOnes) {
    std::vector<std::string> moved;
    // The same name is moved aside three times in quick succession. If two moves chose the same
    // new name, the later would replace the earlier and one of the three texts read below would be
    // lost.
    for (const char* content : {"first", "second", "third"}) {
        Write(Store("kept.kvdb"), content);
        std::string movedTo;
        ASSERT_EQ(MoveAside(Store("kept.kvdb"), movedTo), ozu::sOk);
        moved.push_back(movedTo);
    }
    EXPECT_FALSE(fs::exists(Store("kept.kvdb")));
    EXPECT_EQ(Read(moved[0]), "first");
    EXPECT_EQ(Read(moved[1]), "second");
    EXPECT_EQ(Read(moved[2]), "third");
    EXPECT_TRUE(moved[0].starts_with(Store("kept.kvdb.damaged-2")));
    // A link is moved itself, its target stays where it is.
    fs::create_symlink(Secret(), Store("linked.xml"));
    std::string movedTo;
    // Were the link followed, the secret would have been moved. The new name is still a link and
    // the secret is still in its place.
    ASSERT_EQ(MoveAside(Store("linked.xml"), movedTo), ozu::sOk);
    EXPECT_TRUE(fs::is_symlink(movedTo));
    EXPECT_TRUE(fs::exists(Secret()));
}

// Takes a settings file whose content is "good:<value>".
class SettingsLoad : public ProductFilesTest {
protected:
    // The callback decides whether content counts as good. It sets value only when it accepts, so
    // refused content leaves the earlier value, and its reason ends up in the event. For "good:1"
    // the value becomes "1".
    result_t Load(const std::string& path) {
        return LoadSettingsFile(
            nullptr, path,
            [this](const std::string& content, std::string& reason) {
                if (!content.starts_with("good:")) {
                    reason = "not good";
                    return false;
                }
                value = content.substr(5);
                return true;
            },
            Events());
    }
    std::string value = "default";
};

TEST_F(SettingsLoad, KeepsTheLastGoodCopyOfAGoodFile) {
    // A missing file is not damage: the defaults stay, no copy is made, and no event has been
    // written by the end of the test.
    EXPECT_EQ(Load(Store("app.xml")), ozu::sFalse);
    EXPECT_FALSE(fs::exists(Store("app.xml.last-good")));
    Write(Store("app.xml"), "good:1");
    EXPECT_EQ(Load(Store("app.xml")), ozu::sOk);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(Read(Store("app.xml.last-good")), "good:1");
    // Writing through WriteSettingsFile refreshes the last good copy at once, without a load in
    // between.
    ASSERT_EQ(WriteSettingsFile(nullptr, Store("app.xml"), "good:2"), ozu::sOk);
    EXPECT_EQ(Read(Store("app.xml.last-good")), "good:2");
    EXPECT_TRUE(Entries(Events()).empty());
}

TEST_F(SettingsLoad, PutsTheLastGoodCopyInPlaceOfADamagedFileOrFallsBackToTheDefaults) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"garbage", [](const std::string& path) { Write(path, "\x01\x02garbage"); }, "not good"},
        {"a link to a secret", [this](const std::string& path) { fs::create_symlink(Secret(), path); },
         "it is a link"},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, "it is not a regular file"},
    };
    for (const Case& c : cases) {
        // Each kind of damage is tried with and without a copy, six rounds in one test. SetUp runs
        // only once, so the store is rebuilt and the old events are removed at the start of each
        // round.
        for (const bool withCopy : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (withCopy ? " with a copy" : " without a copy"));
            fs::remove_all(Tree() + "store");
            fs::create_directories(Tree() + "store");
            for (const auto& event : Entries(Events()))
                fs::remove(Events() + event);
            if (withCopy)
                Write(Store("app.xml.last-good"), "good:copy");
            c.damage(Store("app.xml"));
            value = "default";

            EXPECT_EQ(Load(Store("app.xml")), withCopy ? ozu::sOk : ozu::sFalse);
            EXPECT_EQ(value, withCopy ? "copy" : "default");
            const auto entries = Entries(Tree() + "store");
            const auto aside = std::find_if(entries.begin(), entries.end(), [](const std::string& name) {
                return name.starts_with("app.xml.damaged-");
            });
            EXPECT_NE(aside, entries.end());
            // Without a copy the path stays empty after the bad file has moved, so a later load
            // would find a missing file and not the same damage again.
            EXPECT_EQ(fs::exists(Store("app.xml")), withCopy);
            if (withCopy) {
                EXPECT_EQ(Read(Store("app.xml")), "good:copy");
            }
            // In the link round this shows that the copy replaced the link and was not written
            // through it into the secret.
            EXPECT_EQ(Read(Secret()), "root:$6$hash:19000:0:99999:7:::\n");

            const auto events = Entries(Events());
            // Has to stop the test on failure, because events[0] is read next.
            ASSERT_EQ(events.size(), 1u);
            struct stat info {};
            ASSERT_EQ(::stat((Events() + events[0]).c_str(), &info), 0);
            // The mask drops the file type bits. What remains must be read permission for the
            // owner alone.
            EXPECT_EQ(info.st_mode & 07777, 0400u);
            boost::property_tree::ptree event;
            boost::property_tree::read_json(Events() + events[0], event);
            EXPECT_EQ(event.get<std::string>("EventType"), "IntegrityCheckFailed");
            EXPECT_EQ(event.get<std::string>("DangerLevel"), "Error");
            EXPECT_EQ(event.get<std::string>("FileName"), Store("app.xml"));
            const std::string reason = event.get<std::string>("Reason");
            // The reason has three parts, for example "not good", then "moved to" with the new
            // path, then what is in use now. The middle part holds a name made during the run, so
            // only the start and the end are compared.
            EXPECT_TRUE(reason.starts_with(std::string(c.reason) + "; moved to " + Store("app.xml.damaged-")))
                << reason;
            EXPECT_TRUE(
                reason.ends_with(withCopy ? "its last good copy took its place" : "the defaults are in use"))
                << reason;
        }
    }
}

TEST_F(ProductFilesTest, ReplacesALinkInAFilesPlaceAndLeavesItsTargetAlone) {
    fs::create_symlink(Secret(), Store("exported.ini"));
    const int directory = OpenBelow(Tree(), Tree() + "store", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    // The name is taken relative to the open directory. Opening it for writing would follow the
    // link and overwrite the secret; instead the new file has to take the link's own place.
    EXPECT_EQ(WriteFileAtomicallyAt(directory, "exported.ini", "new"), ozu::sOk);
    ::close(directory);
    EXPECT_FALSE(fs::is_symlink(Store("exported.ini")));
    EXPECT_EQ(Read(Store("exported.ini")), "new");
    EXPECT_EQ(Read(Secret()), "root:$6$hash:19000:0:99999:7:::\n");
}

}  // namespace
}  // namespace qel::tools
