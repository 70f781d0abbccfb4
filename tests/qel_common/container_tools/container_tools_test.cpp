/*
 * Checks the labels, event fields, path parsing and directory cleanup used for objects found in
 * containers. The pure functions are driven by tables: the input goes in, and the changed
 * arguments, the result code and the recorded trace texts are compared. The cleanup tests build a
 * real tree of session and container directories below a temporary folder, run the cleanup over it
 * and look at what is left on disk. Trace texts are compared word for word, so a reworded message
 * in the implementation fails here even when its behaviour is unchanged.
 */
#include "qel_common/container_tools/container_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ozu/trace/recording_tracer.h"
#include "qel_common/types/enum_names.h"

namespace qel::tools {
namespace {

namespace fs = std::filesystem;
using types::AdditionalName;

// The value is pinned at compile time because the expectations below are built from the constant
// itself and would follow a changed path without failing.
static_assert(ContainerScanDirectory == "/var/opt/orvanel/vorn/private/scan-containers/");
// A std::string copy allows the tables to append with plus. The value ends in a slash, so session
// and container names are joined to it directly.
const std::string kScan(ContainerScanDirectory);

// The label takes the name when there is one and otherwise the id cut to 12 characters:
// "0123456789abcdef" becomes "0123456789ab", while "abc" is shorter and stays whole. The last
// constructor argument selects between the image and the container wording.
TEST(ContainerObjectIdTest, LabelsAndEventFields) {
    const ContainerObjectId web{"3f2a9c0d1e7b", "web", "docker", false};
    const ContainerObjectId unnamedImage{"0123456789abcdef", "", "podman", true};
    const ContainerObjectId shortId{"abc", "", "cri-o", false};
    EXPECT_EQ(web.ToString(), "[container:web]");
    EXPECT_EQ(unnamedImage.ToString(), "[image:0123456789ab]");
    EXPECT_EQ(shortId.ToString(), "[container:abc]");

    // PrependTo changes its argument in place and also returns the result, so both are checked. A
    // caller that needs the bare path afterwards has to keep its own copy.
    ozu::types::string8_t name("/usr/bin/tool");
    EXPECT_EQ(web.PrependTo(name), "[container:web] /usr/bin/tool");
    EXPECT_EQ(name, "[container:web] /usr/bin/tool");

    // An empty name produces no name field at all, which is why the shortId row has two fields and
    // the others three. The id is stored uncut, unlike in the label, and the order id, name, type
    // is part of the expectation.
    const struct {
        ContainerObjectId id;
        std::vector<std::pair<AdditionalName::Type, std::string>> fields;
    } cases[] = {
        {shortId, {{AdditionalName::ContainerId, "abc"}, {AdditionalName::ContainerType, "cri-o"}}},
        {web,
         {{AdditionalName::ContainerId, "3f2a9c0d1e7b"},
          {AdditionalName::ContainerName, "web"},
          {AdditionalName::ContainerType, "docker"}}},
        {ContainerObjectId{"sha256:77", "nginx", "docker", true},
         {{AdditionalName::ImageId, "sha256:77"},
          {AdditionalName::ImageName, "nginx"},
          {AdditionalName::ImageType, "docker"}}},
    };
    for (const auto& c : cases) {
        Event event;
        ASSERT_EQ(c.id.AddToEvent(event), ozu::sOk);
        std::vector<std::pair<AdditionalName::Type, std::string>> fields;
        for (const auto& field : event.additionalFields) {
            // The stored type is checked apart from the text because VariantToString turns the
            // value into text and would hide a change of type.
            EXPECT_EQ(field.data.Type(), ozu::types::VariantType::String8);
            fields.emplace_back(field.name, ozu::types::VariantToString(field.data));
        }
        EXPECT_EQ(fields, c.fields) << c.id.ToString();
    }
}

// The path is cut at the scan directory, then the session and the container are taken up to the
// next slash. The slash after the container stays with the remainder: "s1/c1/x" gives "c1" and
// "/x", but "s1/c1" gives "c1" and an empty path. A missing or empty container part still
// succeeds, so callers have to expect an empty id together with sOk.
TEST(ParseContainerScanPathTest, SessionContainerAndThePathInside) {
    const struct {
        std::string path;
        std::string containerId;
        std::string inside;
    } cases[] = {
        {kScan + "s1/c1/usr/bin/tool", "c1", "/usr/bin/tool"},
        {"/host" + kScan + "s1/c1/x", "c1", "/x"},  // the first occurrence, anywhere
        {kScan + "s1/c1", "c1", ""},
        {kScan + "s1/c1/", "c1", "/"},
        {kScan + "s1", "", ""},
        {kScan + "s1//x", "", "/x"},
    };
    for (const auto& c : cases) {
        ozu::RecordingTracer tracer;
        NativePath path(c.path.c_str());
        // The id starts with a marker, so the rows that expect an empty id prove that the old
        // value is overwritten and not merely left alone.
        ozu::types::string8_t containerId("before");
        EXPECT_EQ(ParseContainerScanPath(&tracer, path, containerId), ozu::sOk) << c.path;
        EXPECT_EQ(containerId, c.containerId.c_str()) << c.path;
        EXPECT_EQ(path, c.inside.c_str()) << c.path;
        EXPECT_TRUE(tracer.Texts(ozu::eTraceError).empty()) << c.path;
    }

    ozu::RecordingTracer tracer;
    NativePath path((kScan + "s1/c1/etc/passwd").c_str());
    ozu::types::string8_t containerId;
    ASSERT_EQ(ParseContainerScanPath(&tracer, path, containerId), ozu::sOk);
    // The debug texts show the path shrinking step by step: first the scan directory goes, then
    // the session, then the container. Whatever precedes the scan directory is absent from the
    // first of them.
    EXPECT_EQ(tracer.Texts(ozu::eTraceDebug),
              (std::vector<std::string>{
                  "result_t qel::tools::ParseContainerScanPath(ozu::ITracer*, qel::NativePath&, "
                  "ozu::types::string8_t&)",
                  "path: s1/c1/etc/passwd", "sessionId: s1, path: c1/etc/passwd",
                  "containerId: c1, path: /etc/passwd"}));
}

// Both ways to fail leave the arguments as they were. Without its final slash the scan directory
// is not found in the path, so the first check fails; the full directory is found but nothing
// follows it, so the second check fails. The texts are compared whole, including the numbers 69
// and 74, so these have to be kept in step with the implementation.
TEST(ParseContainerScanPathTest, PathsNotBelowTheScanDirectoryChangeNothing) {
    const struct {
        std::string path;
        std::string trace;
    } cases[] = {
        {"/usr/bin/tool",
         "qel_common/container_tools:69(scanFolderIt != NativePath::npos),(bool) failed: result = false"
         "Not ContainerScanPath: /usr/bin/tool"},
        {kScan.substr(0, kScan.size() - 1),
         "qel_common/container_tools:69(scanFolderIt != NativePath::npos),(bool) failed: result = false"
         "Not ContainerScanPath: " +
             kScan.substr(0, kScan.size() - 1)},
        {kScan,
         "qel_common/container_tools:74(relPathIt < path.size()),(bool) failed: result = false"
         "Incorrect length of threat object path: " +
             kScan},
    };
    for (const auto& c : cases) {
        ozu::RecordingTracer tracer;
        NativePath path(c.path.c_str());
        ozu::types::string8_t containerId("kept");
        EXPECT_EQ(ParseContainerScanPath(&tracer, path, containerId), ozu::eFail) << c.path;
        EXPECT_EQ(path, c.path.c_str());
        EXPECT_EQ(containerId, "kept");
        EXPECT_EQ(tracer.Texts(ozu::eTraceError), std::vector<std::string>{c.trace});
    }
    // A null tracer is accepted on the failing path too, where a message would otherwise be
    // written.
    NativePath path("/usr/bin/tool");
    ozu::types::string8_t containerId;
    EXPECT_EQ(ParseContainerScanPath(nullptr, path, containerId), ozu::eFail);
}

// A scratch scan directory; what is mounted there is left to the sandbox test of the service.
class CleanupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/scan_containers_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_base = pattern;
        // Only the name is formed here; the directory itself is not created, so each test decides
        // whether it exists and what it is. The helpers below append to the final slash.
        m_scan = m_base + "/scan-containers/";
    }
    void TearDown() override { fs::remove_all(m_base); }

    void MakeDirectory(const std::string& path) const { fs::create_directories(m_scan + path); }
    // The stream does not create missing folders, so the parent has to be made first with
    // MakeDirectory.
    void Write(const std::string& path) const { std::ofstream(m_scan + path) << "leftover"; }
    // symlink_status looks at the entry itself, so a link counts as present whatever it points to.
    bool Exists(const std::string& path) const { return fs::exists(fs::symlink_status(m_scan + path)); }

    result_t Cleanup() { return CleanupContainersScanDirectory(&m_tracer, NativePath(m_scan.c_str())); }
    // The debug texts carry this signature with the tracer as its only parameter, although Cleanup
    // passes a path as well.
    std::string Signature() const {
        return "result_t qel::tools::CleanupContainersScanDirectory(ozu::ITracer*)";
    }

    static bool IsRoot() { return ::geteuid() == 0; }

    std::string m_base;
    std::string m_scan;
    ozu::RecordingTracer m_tracer;
};

TEST_F(CleanupTest, NoScanDirectoryIsNothingToDo) {
    EXPECT_EQ(Cleanup(), ozu::sOk);
    EXPECT_TRUE(m_tracer.Lines().empty());
    // Here the parent is missing too, not just the last component, and the result is the same
    // success.
    EXPECT_EQ(CleanupContainersScanDirectory(&m_tracer, NativePath((m_base + "/file/below/").c_str())),
              ozu::sOk);
}

// Plain files and links are kept at both levels, session and container, with one warning each. No
// real container directory is made here, so the question whether one is mounted does not arise and
// the test can run without root.
TEST_F(CleanupTest, EntriesThatAreNoDirectoriesStay) {
    MakeDirectory("s1");
    Write("s2");
    Write("s1/c1");
    fs::create_directory(m_base + "/target");
    std::ofstream(m_base + "/target/kept") << "kept";
    // The link leads to a real directory with a file in it. A cleanup that followed s3 or s4/c4
    // would take the target for a session or container and could delete target/kept.
    fs::create_directory_symlink(m_base + "/target", m_scan + "s3");
    MakeDirectory("s4");
    fs::create_directory_symlink(m_base + "/target", m_scan + "s4/c4");
    MakeDirectory("s5");

    EXPECT_EQ(Cleanup(), ozu::sOk);
    for (const char* kept : {"s1/c1", "s2", "s3", "s4/c4"}) {
        EXPECT_TRUE(Exists(kept)) << kept;
    }
    EXPECT_FALSE(Exists("s5")) << "an empty session directory goes";
    EXPECT_TRUE(fs::exists(m_base + "/target/kept"));
    auto warnings = m_tracer.Texts(ozu::eTraceWarning);
    // A directory is listed in no particular order, so the texts are sorted before they are
    // compared.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{"Unexpected: " + m_scan + "s1/c1 is not a directory",
                                                  "Unexpected: " + m_scan + "s2 is not a directory",
                                                  "Unexpected: " + m_scan + "s3 is not a directory",
                                                  "Unexpected: " + m_scan + "s4/c4 is not a directory"}));
    EXPECT_TRUE(m_tracer.Texts(ozu::eTraceError).empty());
}

TEST_F(CleanupTest, AnUnmountedContainerDirectoryGoesWithItsSession) {
    if (!IsRoot()) {
        GTEST_SKIP() << "only root may ask whether a directory is mounted";
    }
    // Session s1 holds nothing but its container, so both go, including the files nested inside.
    // Session s2 also holds a plain file, so c2 goes but the session directory has to stay.
    MakeDirectory("s1/c1/usr/bin");
    Write("s1/c1/usr/bin/tool");
    MakeDirectory("s2/c2");
    Write("s2/other");

    EXPECT_EQ(Cleanup(), ozu::sOk);
    EXPECT_FALSE(Exists("s1"));
    EXPECT_FALSE(Exists("s2/c2"));
    EXPECT_TRUE(Exists("s2/other"));
    auto detail = m_tracer.Texts(ozu::eTraceDebug);
    std::sort(detail.begin(), detail.end());
    // Each removed container leaves two texts, one when it is found and one when it is gone. After
    // sorting, both removals come before both findings, which is not the order in which they were
    // traced.
    EXPECT_EQ(detail, (std::vector<std::string>{
                          Signature() + ": " + m_scan + "s1/c1 has been removed",
                          Signature() + ": " + m_scan + "s2/c2 has been removed",
                          Signature() + ": orphan directory found: " + m_scan + "s1/c1",
                          Signature() + ": orphan directory found: " + m_scan + "s2/c2",
                      }));
}

TEST_F(CleanupTest, AScanDirectoryThatCannotBeWalkedEndsTheCleanup) {
    fs::create_directories(m_base);
    std::ofstream(m_base + "/scan-containers") << "not a directory";
    const result_t result = Cleanup();
    EXPECT_TRUE(OZU_FAILED(result));
    auto errors = m_tracer.Texts(ozu::eTraceError);
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The rest of the message is left open and is printed on failure.
    EXPECT_EQ(errors[0].rfind("Failed to cleanup containers scan directory: ", 0), 0u) << errors[0];

    // A link in place of the directory is not followed either.
    fs::remove(m_base + "/scan-containers");
    // The link target has the layout of an unmounted container, so following the link would make
    // s1/c1 a candidate for removal.
    fs::create_directories(m_base + "/elsewhere/s1/c1");
    fs::create_directory_symlink(m_base + "/elsewhere", m_base + "/scan-containers");
    EXPECT_TRUE(OZU_FAILED(Cleanup()));
    EXPECT_TRUE(fs::exists(m_base + "/elsewhere/s1/c1"));
}

}  // namespace
}  // namespace qel::tools
