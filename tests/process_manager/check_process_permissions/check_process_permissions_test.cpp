#include "process_manager/check_process_permissions/check_process_permissions.h"

#include "ozu/rtl/sanitizers.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/process_manager/interfaces/fake_services.h"
#include "tests/support/fake_locator.h"

#include <gtest/gtest.h>

namespace qel::process_manager {
namespace {

std::shared_ptr<procfs::MapRecord> Mapped(const std::string& path,
                                          uint32_t flags = procfs::kMapRead | procfs::kMapExecute,
                                          uint32_t mappings = 1) {
    auto record = std::make_shared<procfs::MapRecord>();
    record->path = path;
    record->flags = flags;
    record->mappings = mappings;
    return record;
}

TEST(NormalizePathTest, LexicalOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/lib/./x/../libz.so", "/usr/lib/libz.so"},
        {"/../a", "/a"},
        {"//usr///lib/", "/usr/lib"},
        {"/", "/"},
        {"/..", "/"},
        {"a/./b", "a/b"},
        {"a/..", "."},
        {"../x", "../x"},
        {"a/../../x", "../x"},
        {".", "."},
    };
    for (const auto& [given, expected] : cases) {
        std::string path = given;
        NormalizePath(path);
        EXPECT_EQ(path, expected) << given;
    }
}

class PermissionCheckTest : public ::testing::Test {
protected:
    void SetUp() override { m_locator.Offer<ozu::ITracer>(&m_tracer); }

    ozu::RecordingTracer m_tracer;
    vorn_test::FakeLocator m_locator;
    vorn_test::FakeParser m_parser;
    std::string m_offending = "untouched";
};

TEST_F(PermissionCheckTest, MissingParserIsTracedAndReturned) {
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, m_offending), ozu::eNoInterface);
    EXPECT_EQ(m_offending, "untouched");
    const auto lines = m_tracer.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text,
              "result_t qel::process_manager::CheckProcessPermissionsByPid(ozu::IServiceLocator*, "
              "pid_t, std::__cxx11::string&)");
    EXPECT_EQ(lines[1].text,
              "process_manager/check_process_permissions:95(ozu::GetInterface(sl, proc.Ref())),"
              "(OZU_SUCCEEDED(_result)) failed: result = 0x80000001 (Interface not supported)"
              "Cannot get procfs::IParser interface");
}

TEST_F(PermissionCheckTest, UnreadableMapsAreTracedAndReturned) {
    m_locator.Offer<procfs::IParser>(&m_parser);
    m_parser.result = ozu::eAccessDenied;
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, m_offending), ozu::eAccessDenied);
    EXPECT_EQ(m_parser.askedPid, 42u);
    EXPECT_EQ(m_offending, "untouched");
    const auto lines = m_tracer.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(
        lines[1].text.find("process_manager/check_process_permissions:99(proc->GetMaps(pid, procfsMaps))"),
        std::string::npos);
    EXPECT_NE(lines[1].text.find("Cannot get peer process /procfs/<PID>/maps content"), std::string::npos);
}

TEST_F(PermissionCheckTest, NothingExaminableIsRefused) {
    m_locator.Offer<procfs::IParser>(&m_parser);
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, m_offending), ozu::eProhibited)
        << "no mapping at all";
    m_parser.maps[1] = Mapped("[heap]", procfs::kMapRead | procfs::kMapWrite, 0);
    m_parser.maps[2] = Mapped("/usr/lib/guard.so", 0, 1);
    m_parser.maps[3] = nullptr;
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, m_offending), ozu::eProhibited);
    EXPECT_EQ(m_offending, "untouched");
}

TEST_F(PermissionCheckTest, RelativeAndEmptyPathsFailAsTheyAre) {
    m_locator.Offer<procfs::IParser>(&m_parser);
    m_parser.maps[1] = Mapped("lib/./x.so");
    m_parser.maps[2] = Mapped("");
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, m_offending), ozu::eProhibited);
    EXPECT_EQ(m_offending, ";lib/x.so");
}

TEST_F(PermissionCheckTest, DeletedFilesAreRefused) {
    m_locator.Offer<procfs::IParser>(&m_parser);
    // The runtime of a ThreadSanitizer build maps a deleted file of its own, read-only; only a
    // ThreadSanitizer build of the check lets that one pass.
    m_parser.maps[1] = Mapped("/usr/bin/env");
    m_parser.maps[2] = Mapped("/tmp/tsan.rodata.42 (deleted)", procfs::kMapRead);
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, m_offending),
              ozu::build::kThreadSanitizer ? ozu::sOk : ozu::eProhibited);

    m_parser.maps[1] = Mapped("/usr/bin/env");
    m_parser.maps[3] = Mapped("/tmp/tsan.rodata.43 (deleted)", procfs::kMapRead);
    m_parser.maps[4] = Mapped("/tmp/tsan.rodata.42.x (deleted)", procfs::kMapRead);
    m_parser.maps[5] = Mapped("/tmp/code (deleted)", procfs::kMapRead);
    m_parser.maps[6] = Mapped("/tmp/other/tsan.rodata.42 (deleted)", procfs::kMapRead | procfs::kMapExecute);
    m_parser.maps.erase(2);
    m_offending.clear();
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, m_offending), ozu::eProhibited);
    EXPECT_EQ(m_offending,
              "/tmp/code (deleted);/tmp/other/tsan.rodata.42 (deleted);/tmp/tsan.rodata.42.x (deleted);"
              "/tmp/tsan.rodata.43 (deleted)");
}

}  // namespace
}  // namespace qel::process_manager
