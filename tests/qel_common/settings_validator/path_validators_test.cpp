/*
 * Runs the path and mask validators on good and bad settings and compares both the returned code
 * and the exact list of messages. Cases that need real files write their paths with a leading "@",
 * which the shared temporary folder resolves just before the call, in the input and in the
 * expected messages alike. The single-value validators come first, then the combined ones, where
 * the order of checks and the point at which they stop matter. Most calls pass a null tracer; one
 * test records the trace to see how a refused path is logged.
 */
#include "qel_common/settings_validator/path_validators.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozu/text/convert.h"
#include "ozu/trace/recording_tracer.h"
#include "qel_common/settings_validator/message_builders.h"
#include "tests/qel_common/settings_validator/expected_messages.h"

namespace qel::validators {
namespace {

using qel::types::FilesystemType;
using test::ExpectedMessages;
using test::ExpectMessages;

// A folder with an existing file and a link that points nowhere; "@" at the start of a case's path
// stands for the folder.
class PathFixture {
public:
    // Builds the whole layout once: "file" exists, "dangling" is a link whose target "nowhere" is
    // never created, and any other name counts as missing.
    PathFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "path_validators.XXXXXX").string();
        // mkdtemp overwrites the X characters in the buffer it is given, so it needs the writable
        // data() of a local string. The result points into that string and has to be copied into
        // m_dir before the string goes away.
        m_dir = mkdtemp(pattern.data());
        std::ofstream(m_dir + "/file") << "x";
        std::filesystem::create_symlink(m_dir + "/nowhere", m_dir + "/dangling");
    }
    // Removes the folder with all it holds, so a copy of the fixture that went out of scope would
    // delete the files under the tests still to run.
    ~PathFixture() { std::filesystem::remove_all(m_dir); }

    // Only a leading '@' is replaced: "@/file" becomes the folder followed by "/file", while
    // "tmp/dir" and the empty text come back as they are.
    std::string Resolve(const std::string& text) const {
        return !text.empty() && text[0] == '@' ? m_dir + text.substr(1) : text;
    }

    // Works on its own copy of the list, because the case tables are const and are shared by the
    // tests.
    ExpectedMessages Resolve(ExpectedMessages messages) const {
        for (auto& message : messages) {
            for (auto& param : message.params) {
                param = Resolve(param);
            }
            // In the English text the '@' stands inside quotes, as in "Path '@/missing' does not
            // exist", so it is searched for rather than expected at the start. Only the first one
            // is replaced; a message that named the path twice would keep its second '@'.
            const size_t at = message.english.find('@');
            if (at != std::string::npos) {
                message.english.replace(at, 1, m_dir);
            }
        }
        return messages;
    }

private:
    std::string m_dir;
};

// The folder is made on the first call and removed when the static is destroyed at program exit.
// Callers get a reference, so there is a single owner of the folder.
const PathFixture& Paths() {
    static const PathFixture paths;
    return paths;
}

qel::settings::Masks MakeMasks(const std::vector<std::string>& texts) {
    qel::settings::Masks masks;
    for (const auto& text : texts) {
        masks.push_back(ozu::types::string8_t(text.data(), text.size()));
    }
    return masks;
}

bool AcceptAll(const FilePathInfo&) {
    return true;
}

// Gives the tests a text that parses as a file-system kind and is still turned down by the filter.
// "Memory" then yields eInvalidArgument, whereas text that does not parse yields eFail.
bool RefuseMemory(const FilePathInfo& info) {
    return info.type != FilesystemType::Memory;
}

struct PathCase {
    const char* name;
    std::string path;
    // May be empty: the "EmptyFilter" case passes a default-constructed filter to see that it is
    // reported and not called.
    FilesystemInfoFilter filter;
    bool checkExistence;
    result_t result;
    ExpectedMessages messages;
};

class ValidatePathTest : public testing::TestWithParam<PathCase> {};

// The resolved string stays in a local because its data and length are handed on separately. The
// expected messages go through the same folder, so both sides name the same path.
TEST_P(ValidatePathTest, ReportsTheFaultOfThePath) {
    const std::string path = Paths().Resolve(GetParam().path);
    ValidationMessages messages;
    EXPECT_EQ(ValidatePath(nullptr, ozu::types::string8_t(path.data(), path.size()), GetParam().filter,
                           messages, GetParam().checkExistence),
              GetParam().result);
    ExpectMessages(messages, Paths().Resolve(GetParam().messages));
}

// None of these cases depends on the temporary folder. "Relative" and "RefusedKind" carry the same
// message and differ only in the code, eFail against eInvalidArgument. "Mounted:ext4" passes while
// "Shared:ext4" does not, so a name good for one kind can be wrong for another. "EmptyFilter" uses
// "/", a path that exists, so the missing filter is the only thing left to fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, ValidatePathTest,
    testing::Values(
        PathCase{"Empty",
                 "",
                 AcceptAll,
                 true,
                 ozu::eFail,
                 {{Msg::AreaPathIsEmpty, {}, "Incorrect value: scope path must be provided"}}},
        PathCase{"Relative",
                 "tmp/dir",
                 AcceptAll,
                 true,
                 ozu::eFail,
                 {{Msg::IncorrectSettingsPathShouldBeAbsolute1,
                   {"tmp/dir"},
                   "Incorrect settings: Path 'tmp/dir' must be absolute"}}},
        PathCase{"KindWithoutName",
                 "Mounted:",
                 AcceptAll,
                 true,
                 ozu::eFail,
                 {{Msg::IncorrectSettingsFilesystemNameShouldBeProvided1,
                   {"Mounted:"},
                   "Incorrect settings: 'Mounted:' (file system name must be provided)"}}},
        PathCase{
            "SharedOtherName",
            "Shared:ext4",
            AcceptAll,
            true,
            ozu::eFail,
            {{Msg::IncorrectFilesystemType1, {"Shared:ext4"}, "Incorrect file system type 'Shared:ext4'"}}},
        PathCase{"CategoryWithName",
                 "AllShared:NFS",
                 AcceptAll,
                 true,
                 ozu::eFail,
                 {{Msg::FsTypeShouldBeUsedWithoutAnyParameters1,
                   {"AllShared:NFS"},
                   "'AllShared:NFS' must be used without parameters"}}},
        PathCase{"TwoColons",
                 "Mounted:NFS:x",
                 AcceptAll,
                 true,
                 ozu::eFail,
                 {{Msg::InvalidSettings1, {"Mounted:NFS:x"}, "Invalid settings 'Mounted:NFS:x'"}}},
        PathCase{"RefusedKind",
                 "Memory",
                 RefuseMemory,
                 true,
                 ozu::eInvalidArgument,
                 {{Msg::IncorrectSettingsPathShouldBeAbsolute1,
                   {"Memory"},
                   "Incorrect settings: Path 'Memory' must be absolute"}}},
        PathCase{"AcceptedKind", "Mounted:ext4", RefuseMemory, true, ozu::sOk, {}},
        PathCase{"EmptyFilter",
                 "/",
                 FilesystemInfoFilter(),
                 true,
                 ozu::eFail,
                 {{Msg::ErrorDuringSettingValidation, {}, "Unknown error during settings validation"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing path is only a warning: the result is sFalse with one message. The same path with
// checkExistence off gives sOk and an empty list. In "WildcardNotLookedUp" even the parent folder
// is missing, yet the '*' keeps the path from being looked up.
INSTANTIATE_TEST_SUITE_P(
    Existence, ValidatePathTest,
    testing::Values(PathCase{"Existing", "@/file", AcceptAll, true, ozu::sOk, {}},
                    // The link itself is examined, not what it points to.
                    PathCase{"DanglingLink", "@/dangling", AcceptAll, true, ozu::sOk, {}},
                    PathCase{"MissingIsAWarning",
                             "@/missing",
                             AcceptAll,
                             true,
                             ozu::sFalse,
                             {{Msg::PathDoesNotExist1, {"@/missing"}, "Path '@/missing' does not exist"}}},
                    PathCase{"MissingUnchecked", "@/missing", AcceptAll, false, ozu::sOk, {}},
                    PathCase{"WildcardNotLookedUp", "@/missing/*.log", AcceptAll, true, ozu::sOk, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MasksCase {
    const char* name;
    // Chooses the validator and so the expected message: IncorrectExclusionMask1 when true,
    // IncorrectAreaMask1 when false.
    bool exclusion;
    std::vector<std::string> masks;
    result_t result;
    ExpectedMessages messages;
};

class ValidateMasksTest : public testing::TestWithParam<MasksCase> {};

// "EmptySecond" shows the stop: its second mask "" and its third "a/b" are both bad, but only the
// empty one is reported.
TEST_P(ValidateMasksTest, StopsAtTheFirstBadMask) {
    const auto masks = MakeMasks(GetParam().masks);
    ValidationMessages messages;
    // The area form takes the message id as a template argument, so its caller decides what is
    // reported; the exclusion form needs no such argument.
    const result_t result = GetParam().exclusion
                                ? ValidateExcludeMasks(nullptr, masks, messages)
                                : ValidateAreaMasks<Msg::IncorrectAreaMask1>(nullptr, masks, messages);
    EXPECT_EQ(result, GetParam().result);
    ExpectMessages(messages, GetParam().messages);
}

// Wildcards and bracket sets are accepted, and an empty list is valid. A mask fails when it is
// empty or holds a slash, since it is matched as a name and not as a path.
INSTANTIATE_TEST_SUITE_P(
    Lists, ValidateMasksTest,
    testing::Values(
        MasksCase{"NoMasks", false, {}, ozu::sOk, {}},
        MasksCase{"Valid", false, {"*", "*.txt", "file?.[ch]"}, ozu::sOk, {}},
        MasksCase{"EmptySecond",
                  false,
                  {"*.txt", "", "a/b"},
                  ozu::eFail,
                  {{Msg::IncorrectAreaMask1, {""}, "Incorrect scan scope mask: ''"}}},
        MasksCase{"Slash",
                  false,
                  {"dir/*.txt"},
                  ozu::eFail,
                  {{Msg::IncorrectAreaMask1, {"dir/*.txt"}, "Incorrect scan scope mask: 'dir/*.txt'"}}},
        MasksCase{"ExclusionSlash",
                  true,
                  {"*.tmp", "/tmp/*"},
                  ozu::eFail,
                  {{Msg::IncorrectExclusionMask1, {"/tmp/*"}, "Incorrect exclusion scope mask: '/tmp/*'"}}}),
    [](const auto& info) { return std::string(info.param.name); });

ozu::types::string8_t Narrow(const std::string& text) {
    return ozu::types::string8_t(text.data(), text.size());
}

// The path and the mask are sound in both calls; only the list handed in differs. With an empty
// list the answer is sOk. With one message already in it the answer is sFalse, so a caller that
// shares one list between checks sees sFalse because of an earlier one.
TEST(ValidatePathAndMasks, AnswersSFalseWheneverTheListHoldsMessages) {
    const auto path = Narrow(Paths().Resolve("@/file"));
    const auto masks = MakeMasks({"*.txt"});

    ValidationMessages clean;
    EXPECT_EQ(ValidatePathAndMasks(nullptr, path, masks, AcceptAll, clean), ozu::sOk);
    EXPECT_TRUE(clean.empty());

    ValidationMessages earlier;
    // Fills the list before the call, and the later comparison also proves that the validator
    // neither drops this message nor adds to it.
    AddMessage(earlier, Msg::SettingShouldBeSet, "Before");
    EXPECT_EQ(ValidatePathAndMasks(nullptr, path, masks, AcceptAll, earlier), ozu::sFalse);
    ExpectMessages(earlier, {{Msg::SettingShouldBeSet, {"Before"}, "'Before' setting must be set"}});
}

// The sFalse of the missing path does not end the check. The mask "a/b" is still examined, its
// message follows that of the path, and its eFail becomes the result.
TEST(ValidatePathAndMasks, MissingPathWarnsAndMasksAreStillChecked) {
    const auto path = Narrow(Paths().Resolve("@/missing"));
    ValidationMessages messages;
    EXPECT_EQ(ValidatePathAndMasks(nullptr, path, MakeMasks({"a/b"}), AcceptAll, messages), ozu::eFail);
    ExpectMessages(messages, Paths().Resolve(ExpectedMessages{
                                 {Msg::PathDoesNotExist1, {"@/missing"}, "Path '@/missing' does not exist"},
                                 {Msg::IncorrectAreaMask1, {"a/b"}, "Incorrect scan scope mask: 'a/b'"}}));
}

// The mask list holds an empty mask, which would fail by itself. No mask message is expected, so a
// refused path ends the check before the masks, and its own code eInvalidArgument is returned
// unchanged.
TEST(ValidatePathAndMasks, RefusedPathIsReturnedAndTracedAsAFailedCheck) {
    ozu::RecordingTracer tracer;
    ValidationMessages messages;
    EXPECT_EQ(ValidatePathAndMasks(&tracer, Narrow("Memory"), MakeMasks({""}), RefuseMemory, messages),
              ozu::eInvalidArgument);
    ExpectMessages(messages, {{Msg::IncorrectSettingsPathShouldBeAbsolute1,
                               {"Memory"},
                               "Incorrect settings: Path 'Memory' must be absolute"}});

    // Lines of other levels are passed over, so added informational tracing does not break the
    // count below.
    std::vector<std::string> errors;
    for (const auto& line : tracer.Lines()) {
        if (line.level == ozu::eTraceError) {
            errors.push_back(line.text);
        }
    }
    // Has to be an ASSERT: it leaves the test when the count is wrong, and the lines below index
    // errors[0].
    ASSERT_EQ(errors.size(), 1u);
    // The line is searched for two separate pieces, so the rest of its wording may change freely.
    EXPECT_NE(errors[0].find("result = 0x80000046"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("Filesystem path did not pass validation"), std::string::npos) << errors[0];
    // The count must be back at 1 after the call, or the validator would have kept a reference to
    // a tracer that lives on this stack.
    EXPECT_EQ(tracer.References(), 1u);
}

struct ExcludesCase {
    const char* name;
    std::vector<std::string> mountPoints;
    std::vector<std::string> programs;
    result_t result;
    ExpectedMessages messages;
};

class ValidateExcludesTest : public testing::TestWithParam<ExcludesCase> {};

// "SharedStopsTheCheck" pairs a refused mount point with an empty program path. Only the mount
// point is reported, so the programs are not reached once a mount point has failed.
TEST_P(ValidateExcludesTest, ChecksMountPointsThenPrograms) {
    ValidationMessages messages;
    EXPECT_EQ(ValidateExcludes(nullptr, MakeMasks(GetParam().mountPoints), MakeMasks(GetParam().programs),
                               messages),
              GetParam().result);
    ExpectMessages(messages, GetParam().messages);
}

// Mount points may be file-system kinds such as "Mounted:ext4", but Shared is refused.
// "BadProgram" and "UnparsedProgram" share a message id and differ in the code: "Memory" parses
// and is refused, giving eInvalidArgument, while "bin/tool" does not parse and gives eFail.
INSTANTIATE_TEST_SUITE_P(Lists, ValidateExcludesTest,
                         testing::Values(
                             // Neither list is looked up on disk.
                             ExcludesCase{"Accepted",
                                          {"/no/such/mount", "Mounted:ext4", "AllRemoteMounted"},
                                          {"/no/such/program"},
                                          ozu::sOk,
                                          {}},
                             ExcludesCase{"SharedStopsTheCheck",
                                          {"Shared:NFS"},
                                          {""},
                                          ozu::eInvalidArgument,
                                          {{Msg::IncorrectSettingsPathShouldBeAbsolute1,
                                            {"Shared:NFS"},
                                            "Incorrect settings: Path 'Shared:NFS' must be absolute"}}},
                             ExcludesCase{"BadProgram",
                                          {"/mnt"},
                                          {"Memory"},
                                          ozu::eInvalidArgument,
                                          {{Msg::IncorrectSettingsPathShouldBeAbsolute1,
                                            {"Memory"},
                                            "Incorrect settings: Path 'Memory' must be absolute"}}},
                             ExcludesCase{"UnparsedProgram",
                                          {},
                                          {"bin/tool"},
                                          ozu::eFail,
                                          {{Msg::IncorrectSettingsPathShouldBeAbsolute1,
                                            {"bin/tool"},
                                            "Incorrect settings: Path 'bin/tool' must be absolute"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The path need not exist. An empty one is reported as not absolute, under the setting name
// "ProgramPath", and not with the AreaPathIsEmpty message that ValidatePath uses.
TEST(ValidateTrustedProgram, NeedsAnAbsoluteProgramPath) {
    const struct {
        const char* path;
        result_t result;
        ExpectedMessages messages;
    } cases[] = {
        {"/no/such/program", ozu::sOk, {}},
        {"bin/tool",
         ozu::eFail,
         {{Msg::IncorrectSettingsPathShouldBeAbsolute2,
           {"ProgramPath", "bin/tool"},
           "ProgramPath 'bin/tool' must be absolute"}}},
        {"",
         ozu::eFail,
         {{Msg::IncorrectSettingsPathShouldBeAbsolute2,
           {"ProgramPath", ""},
           "ProgramPath '' must be absolute"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        qel::settings::TrustedProgram program;
        program.programPath = Narrow(c.path);
        ValidationMessages messages;
        EXPECT_EQ(ValidateTrustedProgram(nullptr, program, messages), c.result);
        ExpectMessages(messages, c.messages);
    }
}

struct ExistingPathCase {
    const char* name;
    std::string path;
    result_t result;  // starting from sFalse: left alone on acceptance
    ExpectedMessages messages;
};

class ExistingPathTest : public testing::TestWithParam<ExistingPathCase> {};

// Each form gets its own block, so the message list, the result and the trace label start afresh
// and nothing from the narrow run can hide a fault in the UTF-16 run.
TEST_P(ExistingPathTest, NarrowAndUtf16FormsAgree) {
    const std::string path = Paths().Resolve(GetParam().path);
    const ExpectedMessages expected = Paths().Resolve(GetParam().messages);
    {
        SCOPED_TRACE("narrow");
        ValidationMessages messages;
        // sFalse is neither success nor failure, so a validator that wrote sOk on acceptance would
        // be caught; starting from sOk would hide it.
        result_t result = ozu::sFalse;
        ValidateExistingAbsolutePath("TraceFolder", Narrow(path), messages, result);
        EXPECT_EQ(result, GetParam().result);
        ExpectMessages(messages, expected);
    }
    {
        SCOPED_TRACE("utf-16");
        ValidationMessages messages;
        result_t result = ozu::sFalse;
        ValidateExistingAbsolutePath("TraceFolder", ozu::text::NativeToUtf16(path), messages, result);
        EXPECT_EQ(result, GetParam().result);
        ExpectMessages(messages, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExistingPathTest,
                         testing::Values(ExistingPathCase{"Existing", "@/file", ozu::sFalse, {}},
                                         ExistingPathCase{"Wildcard", "@/missing/*", ozu::sFalse, {}},
                                         ExistingPathCase{"Missing",
                                                          "@/missing",
                                                          ozu::eFail,
                                                          {{Msg::PathDoesNotExist2,
                                                            {"TraceFolder", "@/missing"},
                                                            "TraceFolder '@/missing' does not exist"}}},
                                         ExistingPathCase{"Relative",
                                                          "log/*",
                                                          ozu::eFail,
                                                          {{Msg::IncorrectSettingsPathShouldBeAbsolute2,
                                                            {"TraceFolder", "log/*"},
                                                            "TraceFolder 'log/*' must be absolute"}}},
                                         ExistingPathCase{"Empty",
                                                          "",
                                                          ozu::eFail,
                                                          {{Msg::IncorrectSettingsPathShouldBeAbsolute2,
                                                            {"TraceFolder", ""},
                                                            "TraceFolder '' must be absolute"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::validators
