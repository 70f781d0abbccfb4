/*
 * Runs the path helpers over tables of inputs and exact results, with the edge cases beside the
 * ordinary ones. Each row is a plain C string turned into a string8_t for the call and compared as
 * text. The last test checks the preset values of the object that stands for an unknown container.
 */
#include "qel_common/tools/event_paths/event_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qel::tools {
namespace {

using ozu::types::string8_t;

// The part between /proc/ and /root/ may hold digits only and may even be empty, and the slash
// after root is required because it becomes the start of the result.
TEST(StripProcRootPrefix, TakesOnlyTheProcessRootForm) {
    struct Case {
        const char* path;
        std::optional<std::string> stripped;
    };
    const Case cases[] = {
        {"/proc/4711/root/etc/passwd", "/etc/passwd"},
        {"/proc//root/x", "/x"},
        {"/proc/1/root/", "/"},
        {"/proc/4711/root", std::nullopt},
        {"/proc/12a/root/x", std::nullopt},
        {"/proc/1/rootfs/x", std::nullopt},
        {"/proc/self/root/x", std::nullopt},
        {"proc/1/root/x", std::nullopt},
        {"/etc/passwd", std::nullopt},
    };
    for (const Case& c : cases) {
        // The preset text shows that a refused path leaves the output argument alone.
        string8_t out("untouched");
        EXPECT_EQ(StripProcRootPrefix(string8_t(c.path), out), c.stripped.has_value()) << c.path;
        EXPECT_EQ(std::string(out.view()), c.stripped.value_or("untouched")) << c.path;
    }
}

TEST(CutAtMarker, CutsAbsolutePathsAtTheFirstMarker) {
    struct Case {
        const char* path;
        const char* marker;
        const char* expected;
    };
    // Only a path that starts with a slash is cut, an empty marker cuts nothing, and a marker at
    // the very start leaves an empty string.
    const Case cases[] = {
        {"/data/a.zip//inner/x.exe", "//", "/data/a.zip"},
        {"/a//b//c", "//", "/a"},
        {"/a/b", "//", "/a/b"},
        {"relative//x", "//", "relative//x"},
        {"", "//", ""},
        {"/a/b", "", ""},
        {"//x", "//", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(CutAtMarker(string8_t(c.path), c.marker).view()), c.expected) << c.path;
    }
}

TEST(AppendPath, JoinsWithOneSlash) {
    struct Case {
        const char* base;
        const char* relative;
        const char* expected;
    };
    // A slash is added unless the base is empty or already ends in one, or the relative part is
    // empty. A slash that leads the relative part is kept, hence the double one in the last row.
    const Case cases[] = {
        {"/a", "b", "/a/b"},
        {"/a/", "b", "/a/b"},
        {"", "b", "b"},
        {"/a", "", "/a"},
        {"unknown_container:", "/mnt/x", "unknown_container://mnt/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(AppendPath(string8_t(c.base), string8_t(c.relative)).view()), c.expected)
            << c.base << " + " << c.relative;
    }
}

TEST(AppendPath, TakesARelativePathOfTheBaseItself) {
    // The same object is both arguments, so its text must stay readable while the result is built.
    const string8_t base("/a/long/enough/path/to/live/outside/the/inline/buffer");
    EXPECT_EQ(std::string(AppendPath(base, base).view()),
              "/a/long/enough/path/to/live/outside/the/inline/buffer//a/long/enough/path/to/live/outside/the/"
              "inline/buffer");
}

TEST(UnknownContainerObjectId, PresetsTheTexts) {
    const ContainerObjectId id = UnknownContainerObjectId();
    EXPECT_EQ(id.id, "Unknown");
    EXPECT_EQ(id.name, "Unknown");
    EXPECT_TRUE(id.type.empty());
    EXPECT_FALSE(id.isImage);
}

}  // namespace
}  // namespace qel::tools
