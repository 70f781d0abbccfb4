// Loading of resource files. The catalogue and the language are process-wide and every load builds
// on the previous one, so these tests compare with what was there before each call rather than
// with the English texts.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "localization/language_table.h"
#include "localization/translator.h"
#include "localization/utf8_to_multibyte.h"
#include "ozu/trace/recording_tracer.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Expected when the locale name cannot be parsed or its language has no plural rules.
constexpr result_t kInvalidArgument = static_cast<result_t>(0x80000046);
// Expected when the locale is accepted but its file is absent, unreadable or malformed.
constexpr result_t kFail = static_cast<result_t>(0x8000004B);

// Gives each test an empty directory and a new tracer. The texts and the language are not reset
// between tests.
class Loading : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/localization_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_directory = pattern;
    }
    void TearDown() override { fs::remove_all(m_directory); }

    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a load reads it. Binary mode keeps the bytes exactly as given.
    void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(m_directory / name, std::ios::binary) << content;
    }

    // UTF-8 is the default so that expected texts do not depend on the process locale, which other
    // tests change.
    result_t Load(const char* locale, Charset charset = Charset::Utf8) {
        return SetLocalization(&m_tracer, m_directory.string(), locale, charset);
    }

    // Needs the level and the whole text to match. Lines from several loads in one test
    // accumulate, so a hit may stem from an earlier load.
    bool Traced(int32_t level, const std::string& text) const {
        for (const auto& line : m_tracer.Lines())
            if (line.level == level && line.text == text)
                return true;
        return false;
    }

    fs::path m_directory;
    ozu::RecordingTracer m_tracer;
};

struct LocaleCase {
    const char* locale;
    const char* file;
    const char* language;
};

class LocaleChoice : public Loading, public testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleChoice, LoadsTheLanguageFile) {
    // The text carries the file name, and neighbouring cases use different files, so a text left
    // by the preceding case cannot pass for a new one.
    const std::string text = std::string("timeout in ") + GetParam().file;
    WriteFile(GetParam().file, R"({"RequestTimeout": ")" + text + R"("})");
    ASSERT_EQ(Load(GetParam().locale), 0);
    EXPECT_EQ(TranslationInnards::Tr(Msg::RequestTimeout, 0), text);
    EXPECT_EQ(GetLanguage(), GetParam().language);
    EXPECT_TRUE(
        Traced(800, "Loading localization resources from: " + (m_directory / GetParam().file).string()));
    // A count of 1 shows that the load released what it took; a retained reference would outlive
    // the tracer, which dies with the test.
    EXPECT_EQ(m_tracer.References(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleChoice,
    testing::Values(LocaleCase{"ru_RU.UTF-8", "ru.loc", "ru"}, LocaleCase{"en_US.UTF-8", "en.loc", "en"},
                    LocaleCase{"zh_CN.UTF-8", "zh-hans.loc", "zh-hans"}, LocaleCase{"ru_RU", "ru.loc", "ru"},
                    LocaleCase{"de_DE@euro", "de.loc", "de"}, LocaleCase{"ja_", "ja.loc", "ja"}));

// The traced territory form drops the codeset: "fr_CA.UTF-8" gives "fr_CA". The charset is traced
// as a number, 0 for Charset::Locale.
TEST_F(Loading, TracesTheCallAndTheParsedLocale) {
    WriteFile("fr.loc", "{}");
    ASSERT_EQ(Load("fr_CA.UTF-8", Charset::Locale), 0);
    EXPECT_TRUE(Traced(
        800, "SetLocalization: locDirectory=" + m_directory.string() + ", locale=fr_CA.UTF-8, charset=0"));
    EXPECT_TRUE(Traced(800, "language=fr, languageAndTerritory=fr_CA"));
}

// Holds only the end of the expected error line, because the test checks the start separately and
// leaves the part between them open.
struct RefusedCase {
    const char* locale;
    std::string traceEnd;
};

// Covers two kinds of refusal with the same result: names that do not parse, and "pt_BR.UTF-8",
// which parses but whose language is not in the plural table.
class RefusedLocale : public Loading, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLocale, ChangesNothing) {
    // With this file in place, "pt_BR.UTF-8" can only be refused for its language and not for a
    // missing file.
    WriteFile("pt.loc", R"({"RequestTimeout": "changed"})");
    const std::string before = TranslationInnards::Tr(Msg::RequestTimeout, 0);
    const std::string language = GetLanguage();
    EXPECT_EQ(Load(GetParam().locale), kInvalidArgument);
    EXPECT_EQ(TranslationInnards::Tr(Msg::RequestTimeout, 0), before);
    EXPECT_EQ(GetLanguage(), language);
    const auto lines = m_tracer.Lines();
    ASSERT_FALSE(lines.empty());
    // The error has to be the last line traced, so nothing may be logged after the refusal.
    EXPECT_EQ(lines.back().level, 300);
    EXPECT_EQ(lines.back().text.rfind("localization/translator:", 0), 0u) << lines.back().text;
    const std::string& end = GetParam().traceEnd;
    // The sizes are unsigned: without this check a line shorter than the expected end would make
    // the subtraction wrap and substr throw.
    ASSERT_GE(lines.back().text.size(), end.size());
    EXPECT_EQ(lines.back().text.substr(lines.back().text.size() - end.size()), end);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, RefusedLocale,
    testing::Values(
        RefusedCase{"C",
                    "(tools::ParseLocale(locale, language, languageAndTerritory)),(OZU_SUCCEEDED(_result)) "
                    "failed: result = 0x80000046 (Invalid argument): locale=C"},
        RefusedCase{"POSIX",
                    "(OZU_SUCCEEDED(_result)) failed: result = 0x80000046 (Invalid argument): "
                    "locale=POSIX"},
        RefusedCase{"en", "failed: result = 0x80000046 (Invalid argument): locale=en"},
        RefusedCase{"", "failed: result = 0x80000046 (Invalid argument): locale="},
        RefusedCase{
            "pt_BR.UTF-8",
            "(pluralFormsAmount > 0),(bool) failed: result = falseUnknown localization language: pt"}));

// Here the locale and language are valid, so the failure comes from the file alone. The missing
// path is traced at level 800 and the failed load at 300.
TEST_F(Loading, MissingFileKeepsTextsAndLanguage) {
    const std::string before = TranslationInnards::Tr(Msg::RequestTimeout, 0);
    const std::string language = GetLanguage();
    EXPECT_EQ(Load("de_DE.UTF-8"), kFail);
    EXPECT_EQ(TranslationInnards::Tr(Msg::RequestTimeout, 0), before);
    EXPECT_EQ(GetLanguage(), language);
    EXPECT_TRUE(Traced(800, (m_directory / "de.loc").string() + " doesn't exist"));
    EXPECT_TRUE(Traced(300, "Localization resources were not loaded (de, de_DE)"));
}

// A trailing slash must not show up as a double slash in the traced path.
TEST_F(Loading, DirectoryWithOrWithoutSlashGivesOnePath) {
    WriteFile("ja.loc", R"({"Yes": "hai"})");
    const std::string file = (m_directory / "ja.loc").string();
    for (const std::string& directory : {m_directory.string(), m_directory.string() + "/"}) {
        // A separate tracer per pass keeps the line from the first directory from satisfying the
        // check for the second.
        ozu::RecordingTracer tracer;
        ASSERT_EQ(SetLocalization(&tracer, directory, "ja_JP.UTF-8", Charset::Utf8), 0) << directory;
        bool traced = false;
        for (const auto& line : tracer.Lines())
            traced |= line.text == "Loading localization resources from: " + file;
        EXPECT_TRUE(traced) << directory;
    }
}

// Also shows that a load works with a null tracer.
TEST_F(Loading, EmptyDirectoryMeansTheWorkingDirectory) {
    WriteFile("ja.loc", R"({"Yes": "from the working directory"})");
    const fs::path previous = fs::current_path();
    fs::current_path(m_directory);
    const result_t result = SetLocalization(nullptr, "", "ja_JP", Charset::Utf8);
    // Restored before the assertion, because a failed ASSERT_EQ returns at once and would leave
    // the process inside a directory that TearDown deletes.
    fs::current_path(previous);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(TranslationInnards::Tr(Msg::Yes, 0), "from the working directory");
}

// Ids 0 to 833 include some without a message, such as 4; those must give the same unknown-message
// text before and after.
TEST_F(Loading, EmptyObjectKeepsEveryText) {
    WriteFile("en.loc", "{}");
    std::vector<std::string> before;
    for (unsigned id = 0; id <= 833; ++id)
        before.push_back(TranslationInnards::Tr(static_cast<Msg>(id), 0));
    ASSERT_EQ(Load("en_GB"), 0);
    for (unsigned id = 0; id <= 833; ++id)
        EXPECT_EQ(TranslationInnards::Tr(static_cast<Msg>(id), 0), before[id]);
    EXPECT_EQ(GetLanguage(), "en");
    // Messages that the file does not name are traced one by one but do not make the load fail.
    EXPECT_TRUE(Traced(800, "Localization entry not found: RequestTimeout"));
    EXPECT_TRUE(Traced(800, "Localization entry not found: N_A"));
}

class BrokenFile : public Loading, public testing::WithParamInterface<std::string> {};

// The last two files hold a well-formed "RequestTimeout" member before the error. Its text must
// not appear, so nothing may be applied until the whole file has parsed.
TEST_P(BrokenFile, IsNotLoaded) {
    WriteFile("ru.loc", GetParam());
    const std::string before = TranslationInnards::Tr(Msg::RequestTimeout, 0);
    const std::string language = GetLanguage();
    EXPECT_EQ(Load("ru_RU.UTF-8"), kFail);
    EXPECT_EQ(TranslationInnards::Tr(Msg::RequestTimeout, 0), before);
    EXPECT_EQ(GetLanguage(), language);
    bool reported = false;
    // Only the start is compared, so the test does not depend on the wording of the parser's
    // error.
    for (const auto& line : m_tracer.Lines())
        reported |= line.level == 300 && line.text.rfind("Cannot load localization resources: ", 0) == 0;
    EXPECT_TRUE(reported);
    EXPECT_TRUE(Traced(300, "Localization resources were not loaded (ru, ru_RU)"));
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenFile,
                         testing::Values("", "not json", R"({"RequestTimeout": "changed")",
                                         R"({"RequestTimeout": "changed"} trailing)"));

// The path exists, so a check for existence alone does not catch this case; the load has to fail
// when it reads.
TEST_F(Loading, DirectoryInPlaceOfFileIsNotLoaded) {
    fs::create_directory(m_directory / "ru.loc");
    EXPECT_EQ(Load("ru_RU.UTF-8"), kFail);
    EXPECT_TRUE(Traced(300, "Localization resources were not loaded (ru, ru_RU)"));
}

// Members are judged singly and the load still succeeds. The array for "Yes" is rejected and keeps
// the old text, the number 42 is stored as "42", an empty array or object gives an empty text, and
// an unknown key is skipped.
TEST_F(Loading, AppliesMembersByShape) {
    WriteFile("ru.loc", R"({
        "RequestTimeout": "",
        "Yes": ["da", "da", "da"],
        "Colon": 42,
        "CertificateIssuer": [],
        "Host": {},
        "Unknown.Key": "ignored",
        "N_A": "n/d"
    })");
    const std::string yes = TranslationInnards::Tr(Msg::Yes, 0);
    ASSERT_EQ(Load("ru_RU.UTF-8"), 0);
    EXPECT_EQ(TranslationInnards::Tr(Msg::RequestTimeout, 0), "");
    // An empty text that was loaded on purpose must render as empty and not as the unknown-message
    // marker.
    EXPECT_EQ(tr(TrMessage{Msg::RequestTimeout, {}}), "");
    EXPECT_EQ(TranslationInnards::Tr(Msg::Yes, 0), yes);
    // Asks for a higher form too, so that no part of the rejected array can have been stored.
    EXPECT_EQ(TranslationInnards::Tr(Msg::Yes, 2), yes);
    EXPECT_TRUE(Traced(800, "Entry is not of valid plural form: Yes"));
    EXPECT_EQ(TranslationInnards::Tr(Msg::Colon, 0), "42");
    EXPECT_EQ(TranslationInnards::Tr(Msg::CertificateIssuer, 0), "");
    EXPECT_EQ(TranslationInnards::Tr(Msg::Host, 0), "");
    EXPECT_EQ(TranslationInnards::Tr(Msg::N_A, 0), "n/d");
    EXPECT_EQ(GetLanguage(), "ru");
}

// Loads add up: the French file names only "Yes", so the German "RequestTimeout" stays although
// the language is now "fr".
TEST_F(Loading, LaterLoadKeepsTextsItDoesNotName) {
    WriteFile("de.loc", R"({"RequestTimeout": "Zeitüberschreitung", "Yes": "Ja"})");
    WriteFile("fr.loc", R"({"Yes": "Oui"})");
    ASSERT_EQ(Load("de_DE.UTF-8"), 0);
    ASSERT_EQ(Load("fr_FR.UTF-8"), 0);
    EXPECT_EQ(TranslationInnards::Tr(Msg::RequestTimeout, 0), "Zeitüberschreitung");
    EXPECT_EQ(TranslationInnards::Tr(Msg::Yes, 0), "Oui");
    EXPECT_EQ(GetLanguage(), "fr");
}

TEST_F(Loading, CharsetDecidesHowTextsAreStored) {
    // One text holds raw UTF-8 bytes and the other a JSON escape, so both ways of writing a
    // character pass through the conversion.
    WriteFile("ru.loc", "{\"Yes\": \"\xD0\x94\xD0\xB0\", \"RequestTimeout\": \"\\u0414a\"}");
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    ASSERT_EQ(Load("ru_RU.UTF-8", Charset::Locale), 0);
    // Four bytes make two characters, and the "C" locale can represent neither, hence two question
    // marks.
    EXPECT_EQ(TranslationInnards::Tr(Msg::Yes, 0), "??");
    EXPECT_EQ(TranslationInnards::Tr(Msg::RequestTimeout, 0), "?a");
    ASSERT_EQ(Load("ru_RU.UTF-8", Charset::Utf8), 0);
    EXPECT_EQ(TranslationInnards::Tr(Msg::Yes, 0), "\xD0\x94\xD0\xB0");
    // The literal is split because a hex escape takes in every hex digit that follows, and "a" is
    // one.
    EXPECT_EQ(TranslationInnards::Tr(Msg::RequestTimeout, 0),
              "\xD0\x94"
              "a");
}

TEST_F(Loading, EnglishResourcesLeaveEveryText) {
    // Restore the English texts that earlier tests replaced, then load the shipped file over them.
    fs::copy_file(LOCALIZATION_ENGLISH_RESOURCES, m_directory / "en.loc");
    ASSERT_EQ(Load("en_US.UTF-8"), 0);
    std::vector<std::string> before;
    for (unsigned id = 0; id <= 833; ++id)
        before.push_back(TranslationInnards::Tr(static_cast<Msg>(id), 0));
    // The second load differs only in charset, so equal texts show that the conversion to the
    // locale leaves the shipped English texts unchanged.
    ASSERT_EQ(Load("en_US.UTF-8", Charset::Locale), 0);
    for (unsigned id = 0; id <= 833; ++id)
        EXPECT_EQ(TranslationInnards::Tr(static_cast<Msg>(id), 0), before[id]);
    EXPECT_EQ(TranslationInnards::Tr(Msg::DeviceName, 0), "Name:         ");
    EXPECT_EQ(TranslationInnards::Tr(Msg::RequestTimeout, 0), "response timeout");
    // The tracer holds the lines of both loads, so the file must have supplied this entry each
    // time.
    EXPECT_FALSE(Traced(800, "Localization entry not found: RequestTimeout"));
}

// `countToForm` pairs a count with the zero-based index of the form it selects; `forms` is how
// many forms the language has.
struct PluralCase {
    const char* language;
    unsigned forms;
    std::vector<std::pair<unsigned, unsigned>> countToForm;
};

void PrintTo(const PluralCase& c, std::ostream* out) {
    *out << c.language;
}

class PluralRules : public testing::TestWithParam<PluralCase> {};

// Russian shows why the last digit is not enough: 1, 21 and 101 take form 0, but 11 and 111 take
// form 2; likewise 22 takes form 1 and 12 form 2. French differs from English at 0, which takes
// form 0 and not 1.
TEST_P(PluralRules, SelectTheForm) {
    const LanguageInfo* info = LocalizationHelper::Find(GetParam().language);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pluralFormsAmount, GetParam().forms);
    for (const auto& [count, form] : GetParam().countToForm)
        EXPECT_EQ(info->selectPluralForm(count), form) << GetParam().language << " " << count;
}

INSTANTIATE_TEST_SUITE_P(Languages, PluralRules,
                         testing::Values(PluralCase{"en", 2, {{0, 1}, {1, 0}, {2, 1}, {11, 1}}},
                                         PluralCase{"de", 2, {{0, 1}, {1, 0}, {5, 1}}},
                                         PluralCase{"fr", 2, {{0, 0}, {1, 0}, {2, 1}}},
                                         PluralCase{"ru",
                                                    3,
                                                    {{1, 0},
                                                     {21, 0},
                                                     {101, 0},
                                                     {11, 2},
                                                     {111, 2},
                                                     {2, 1},
                                                     {4, 1},
                                                     {22, 1},
                                                     {12, 2},
                                                     {14, 2},
                                                     {5, 2},
                                                     {0, 2},
                                                     {25, 2},
                                                     {112, 2}}},
                                         PluralCase{"ja", 1, {{0, 0}, {1, 0}, {7, 0}}},
                                         PluralCase{"zh-hans", 1, {{1, 0}, {2, 0}}}));

// Plain "zh" is absent, so a Chinese locale can load only because ParseLocale turns it into
// "zh-hans". Letter case counts as well.
TEST(LanguageTable, KnowsNoOtherLanguage) {
    for (const char* language : {"pt", "zh", "EN", "", "english"})
        EXPECT_EQ(LocalizationHelper::Find(language), nullptr) << language;
}

// Uses std::string and not const char* because one case contains a zero byte, which would end a C
// string early.
struct ConversionCase {
    std::string utf8;
    std::string inC;
    std::string inUtf8;
};

class Utf8Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Utf8Conversion, FollowsTheLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(Utf8ToMultibyte(GetParam().utf8), GetParam().inC);
    // A failed setlocale leaves the locale as it was, so the skip still leaves the process in "C".
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_EQ(Utf8ToMultibyte(GetParam().utf8), GetParam().inUtf8);
    std::setlocale(LC_ALL, "C");
}

// For "\xC3" "A" the decoder takes 3 from the lead byte and 1 from the low six bits of 0x41: 3 *
// 64 + 1 = 0xC1, which is written back as C3 81. A complete three-byte character gives one "?" in
// "C", while its first two bytes alone give two.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Conversion,
    testing::Values(ConversionCase{"plain", "plain", "plain"},
                    ConversionCase{std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
                    ConversionCase{"\xD0\x94\xD0\xB0", "??", "\xD0\x94\xD0\xB0"},
                    ConversionCase{"\xE2\x82\xAC", "?", "\xE2\x82\xAC"},
                    ConversionCase{"\xF0\x9F\x98\x80", "?", "\xF0\x9F\x98\x80"},
                    // A bad lead byte, and a sequence cut by the end, give "?" for that one byte.
                    ConversionCase{"\xFF"
                                   "a",
                                   "?a", "?a"},
                    ConversionCase{"a\xD0", "a?", "a?"}, ConversionCase{"\xE2\x82", "??", "??"},
                    // Following bytes are not checked: "\xC3A" decodes as one code point.
                    ConversionCase{"\xC3"
                                   "A",
                                   "?", "\xC3\x81"},
                    // A surrogate has no encoding and is replaced.
                    ConversionCase{"\xED\xA0\x80", "?", "?"}));

}  // namespace
}  // namespace qel
