/*
 * Runs the signature check against a fake checker program and compares what it builds and returns.
 * The first cases only turn an executable's path into its manifest path. The next ones change what
 * lies in the fake's directory between calls and watch the command grow by one argument. The last
 * ones run the fake with a chosen exit status, then read back the arguments it was started with.
 */
#include "remote/peer_admission/signature_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/remote/peer_admission/fake_checker.h"

namespace qel::remote {
namespace {

using Arguments = std::vector<std::string>;

TEST(SignatureCheckTest, ManifestLiesBesideTheExecutable) {
    // Doubled slashes collapse on the way: "/usr//tool" gives "/usr/tool_manifest.xml" and
    // "//tool" gives "/tool_manifest.xml", while a bare name stays relative.
    const struct {
        const char* exe;
        const char* manifest;
    } cases[] = {
        {"/usr/local/bin/tool", "/usr/local/bin/tool_manifest.xml"},
        {"/tool", "/tool_manifest.xml"},
        {"tool", "tool_manifest.xml"},
        {"/usr//tool", "/usr/tool_manifest.xml"},
        {"//tool", "/tool_manifest.xml"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ManifestPathOf(c.exe), c.manifest) << c.exe;
    }
}

TEST(SignatureCheckTest, CommandEndsWithTheManifestOnlyWhenItsEntryExists) {
    const vorn_test::FakeChecker fake;
    const std::string exe = fake.Directory() + "/tool";
    const std::string manifest = exe + "_manifest.xml";
    const Arguments withoutManifest = {fake.Program(), "--signature-type", "pmv-with-filename",
                                       "--single_file", exe};
    Arguments withManifest = withoutManifest;
    withManifest.push_back(manifest);

    EXPECT_EQ(SignatureCheckCommand(fake.Checker(), exe), withoutManifest);
    ASSERT_EQ(::symlink("/no/such/target", manifest.c_str()), 0);
    EXPECT_EQ(SignatureCheckCommand(fake.Checker(), exe), withManifest) << "a dangling link counts";
    ::unlink(manifest.c_str());
    // The link has to be gone by now: opened through it, the stream would try to create
    // /no/such/target instead of a regular file here.
    std::ofstream(manifest) << "<manifest/>";
    EXPECT_EQ(SignatureCheckCommand(fake.Checker(), exe), withManifest);
}

TEST(SignatureCheckTest, VerdictIsTheCheckersExitStatus) {
    const struct {
        const char* status;
        result_t result;
        bool timedOut;
    } cases[] = {
        {"0", ozu::sOk, false},
        {"1", ozu::eFail, false},
        {"hang", ozu::eFail, true},
    };
    vorn_test::FakeChecker fake;
    const std::string exe = fake.Directory() + "/tool";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        fake.SetStatus(c.status);
        // Starts as the opposite of the expected value, so a run that leaves the flag unwritten
        // fails in every row.
        bool timedOut = !c.timedOut;
        // A nonzero exit and a checker that outlasts the 500 ms both give eFail; only the flag
        // tells them apart.
        EXPECT_EQ(RunSignatureCheck(fake.Checker(std::chrono::milliseconds(500)), exe, &timedOut), c.result);
        EXPECT_EQ(timedOut, c.timedOut);
        const Arguments expected = {fake.Program(), "--signature-type", "pmv-with-filename", "--single_file",
                                    exe};
        EXPECT_EQ(fake.Arguments(), expected);
    }
}

TEST(SignatureCheckTest, MissingCheckerRefuses) {
    const SignatureChecker missing{"/no/such/integrity_checker", std::chrono::seconds(5)};
    EXPECT_TRUE(OZU_FAILED(RunSignatureCheck(missing, "/usr/bin/true")));
}

}  // namespace
}  // namespace qel::remote
