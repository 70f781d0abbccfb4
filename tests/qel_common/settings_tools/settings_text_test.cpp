/*
 * Checks settings text in both directions: text parsed into ordered names and values, and records
 * written out as text. The parser cases need no services, while loading a file and writing a
 * record go through a SettingsServices locator. The writer tests share a fixture that registers
 * the probe type first and builds one small record with plain values, lists and a section. The
 * round trip joins both halves by writing a record, parsing the text, applying it to defaults and
 * comparing the second text with the first.
 */
#include "qel_common/settings_tools/settings_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/encryption_guard_settings.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/path_lists.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/task_schedule.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/tools/key_value/key_value.h"
#include "tests/qel_common/settings_tools/changed_records.h"
#include "tests/qel_common/settings_tools/probe_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel::tools {
namespace {

using qel::settings::SettingsChangeList;
using Pairs = qel::testing::ChangePairs;
using qel::testing::PairsOf;

// Parses with a null locator, so these cases depend on the text alone. An exception passes through
// and the partial list is lost, which is why the failure test below calls ReadIniImpl itself.
Pairs Read(const std::string& text, const std::string& section = "") {
    std::istringstream stream(text);
    SettingsChangeList list;
    ReadIniImpl(nullptr, stream, section, list);
    return PairsOf(list);
}

TEST(ReadIniImplTest, ReadsSectionsAndEntries) {
    struct Case {
        const char* text;
        Pairs changes;
    };
    // Brackets are dropped from a header and the rest is kept, so "[ A ]" keeps its spaces, "[A]x"
    // names section "Ax", and "[]" goes back to names without a prefix. Quotes vanish from a value
    // but stay in a key. Only the first equals sign splits a line, so "B=a=b" gives "a=b". A
    // leading ";" or "#" does not start a comment, and a carriage return at the end is not part of
    // the value.
    const Case cases[] = {
        {"[General]\n\nTraceLevel = Detailed\n", {{"General.TraceLevel", "Detailed"}}},
        {"Top=1\n[S]\nKey=2", {{"Top", "1"}, {"S.Key", "2"}}},
        {"Value=\"quoted\" \"twice\"\n\"Key\"=x", {{"Value", "quoted twice"}, {"\"Key\"", "x"}}},
        {"[ A ]\nk=v\n[]\nk=w", {{" A .k", "v"}, {"k", "w"}}},
        {"[A]x\nk=v\n[a[b]]\nk=w", {{"Ax.k", "v"}, {"ab.k", "w"}}},
        {";c=1\n#d = 2", {{";c", "1"}, {"#d", "2"}}},
        {"A=1\r\nB=a=b\r\n", {{"A", "1"}, {"B", "a=b"}}},
        {"ScanScope.item_0.Path=/", {{"ScanScope.item_0.Path", "/"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.text), c.changes) << c.text;
    }
    // The section passed in prefixes entries only until the first header: k becomes "Start.k", but
    // the k after "[S]" becomes "S.k", not "Start.S.k".
    EXPECT_EQ(Read("k=v\n[S]\nk=w", "Start"), (Pairs{{"Start.k", "v"}, {"S.k", "w"}}));
}

TEST(ReadIniImplTest, StopsAtAnOverlongLineOrALineWithoutEquals) {
    // "K=" and 4094 characters make 4096, the longest line accepted. The first bad line below has
    // one more character, 4097 in all.
    const std::string fits = "K=" + std::string(4094, 'v');
    EXPECT_EQ(Read(fits).size(), 1u);

    // The other two bad lines are short: one has no equals sign, and one has nothing but a space
    // before it.
    for (const std::string& bad :
         {"K=" + std::string(4095, 'v'), std::string("only a key"), std::string(" =x")}) {
        std::istringstream stream("A=1\n" + bad + "\nB=2\n");
        SettingsChangeList list;
        // The length decides which exception is due: an overlong line is a range error, the others
        // are malformed entries.
        if (bad.size() > 4096) {
            EXPECT_THROW(ReadIniImpl(nullptr, stream, "", list), std::out_of_range);
        } else {
            EXPECT_THROW(ReadIniImpl(nullptr, stream, "", list), InvalidKeyValueException);
        }
        EXPECT_EQ(PairsOf(list), (Pairs{{"A", "1"}})) << "entries before stay";
    }
}

TEST(LoadChangeListTest, FailsForAFileThatCannotBeRead) {
    qel::testing::SettingsServices services;
    // mkstemp replaces the six X characters in place, so path must be a writable array and holds
    // the real file name afterwards.
    char path[] = "/tmp/settings_text_testXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path) << "[General]\nTraceLevel=Detailed\n";

    SettingsChangeList list;
    EXPECT_EQ(LoadChangeList(services.Locator(), qel::NativePath(path), list), ozu::sOk);
    EXPECT_TRUE(list.replace);
    EXPECT_EQ(PairsOf(list), (Pairs{{"General.TraceLevel", "Detailed"}}));

    // The same path is loaded again once the file is gone, so the only difference between the two
    // calls is whether the file exists.
    std::remove(path);
    SettingsChangeList missing;
    EXPECT_EQ(LoadChangeList(services.Locator(), qel::NativePath(path), missing), ozu::eFail);
    EXPECT_TRUE(missing.changes.empty());
}

class WriteSettingsTest : public ::testing::Test {
protected:
    // A record of one kind away from its defaults, and its defaults.
    struct Kind {
        const char* name;
        std::function<ozu::any_struct_t()> record;
        std::function<ozu::any_struct_t()> defaults;
    };
    // The functions capture the fixture and build their records when called, so a Kind must not
    // outlive the test that made it.
    template <class T>
    Kind KindOf() {
        return {ozu::meta::Described<T>::kName,
                [this] { return m_services.Hold(qel::testing::Changed<T>()); },
                [this] { return m_services.Hold(T()); }};
    }

    void SetUp() override { ASSERT_EQ(qel::testing::RegisterProbe(m_services.Locator()), ozu::sOk); }

    std::string Write(const ozu::any_struct_t& settings, const std::vector<std::string>& filters = {}) {
        std::ostringstream text;
        WriteSettings(m_services.Locator(), settings, filters, text);
        return text.str();
    }

    // Sets a negative number, one item and two paths, and leaves the other fields at their
    // defaults. The path "0012" shows that text made of digits keeps its leading zeros.
    ozu::any_struct_t Probe() {
        qel::testing::ProbeSettings probe;
        probe.offset = -1;
        probe.items.push_back({ozu::types::string16_t(u"one"), true});
        probe.paths.push_back(ozu::types::string8_t("/tmp"));
        probe.paths.push_back(ozu::types::string8_t("0012"));
        return m_services.Hold(probe);
    }

    qel::testing::SettingsServices m_services;
};

TEST_F(WriteSettingsTest, WritesValuesThenInlineListsThenSections) {
    // Plain values come first because a line after a header would be read as part of that section.
    // The path list holds bare values, so it is written with full dotted names and no header. The
    // items have fields of their own, so each gets a section, after an empty "[Items]" header.
    EXPECT_EQ(Write(Probe()),
              "Port16=80\nOffset=-1\nLetter=a\nRatio=0.5\nEnabled=No\n"
              "Paths.item_0000=/tmp\nPaths.item_0001=0012\n"
              "[Section]\nKey=1\nName=first\nNested=0\n"
              "[Items]\n[Items.item_0000]\nLabel=one\nActive=Yes\n");
}

TEST_F(WriteSettingsTest, WritesEnumerationsByName) {
    qel::settings::AppSettings settings;
    settings.traceLevel = qel::types::TraceLevel::Detailed;
    settings.useIXA = qel::types::IxaUsage::Basic;
    const std::string text = Write(m_services.Hold(settings));
    // The newline in the searched text makes the value match to its end, so a longer name that
    // starts with "Detailed" would not pass.
    EXPECT_NE(text.find("TraceLevel=Detailed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("UseIXA=Basic\n"), std::string::npos) << text;
    // This setting and the next were not assigned above, which shows that defaults are written
    // too.
    EXPECT_NE(text.find("InterceptorProtectionMode=Block\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MaxEventsNumber=500000\n"), std::string::npos) << text;
}

TEST_F(WriteSettingsTest, WritesOnlyWhatTheFiltersName) {
    struct Case {
        std::vector<std::string> filters;
        const char* text;
    };
    // A filter that names a single value or one item drops the path in front of it: "Section.Key"
    // gives "Key=1" with no header. A filter that names a whole section keeps the header. Naming
    // "Port16" twice still writes it once.
    const Case cases[] = {
        {{"Section.Key"}, "Key=1\n"},
        {{"Section"}, "[Section]\nKey=1\nName=first\nNested=0\n"},
        {{"Items.item_0000"}, "Label=one\nActive=Yes\n"},
        {{"Port16", "Port16"}, "Port16=80\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Write(Probe(), c.filters), c.text) << c.filters[0];
    }
}

TEST_F(WriteSettingsTest, RefusesUnknownFiltersBeforeWriting) {
    std::ostringstream text;
    try {
        WriteSettings(m_services.Locator(), Probe(), {"Port16", "Nothing", "Section.None"}, text);
        FAIL() << "no exception";
    } catch (const WriteSettingsUnusedFiltersException& e) {
        // The exception carries the unmatched filters as a sorted set. "Port16" does match, so it
        // is not listed, yet it is not written either: the stream stays empty.
        EXPECT_EQ(std::set<std::string>(e), (std::set<std::string>{"Nothing", "Section.None"}));
        EXPECT_EQ(JoinQuoted(e), "'Nothing', 'Section.None'");
    }
    EXPECT_EQ(text.str(), "");
    // The argument becomes a set, so the names come out sorted whatever order they were given in.
    EXPECT_EQ(JoinQuoted({"b", "a"}), "'a', 'b'");
    EXPECT_EQ(JoinQuoted({}), "");
}

// Every kind of record, away from its defaults: its text, read and applied to a default record,
// gives a record whose text is the same.
TEST_F(WriteSettingsTest, TextReadAppliedAndWrittenAgainGivesTheSameRecord) {
    const Kind kinds[] = {
        KindOf<qel::settings::AppSettings>(),
        KindOf<qel::settings::ODSSettings>(),
        KindOf<qel::settings::OASSettings>(),
        KindOf<qel::settings::FIMSettings>(),
        KindOf<qel::settings::OnDemandFIMSettings>(),
        KindOf<qel::settings::EncryptionGuardHostBlockerSettings>(),
        KindOf<qel::settings::TaskSchedule>(),
        KindOf<qel::settings::PathListsRecord>(),
        KindOf<qel::settings::FlaggedListRecord>(),
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const ozu::any_struct_t record = kind.record();
        const std::string text = Write(record);
        std::istringstream stream(text);
        SettingsChangeList list;
        // The parser is given only a stream, so the record type the list is meant for and the
        // replace mode are set by hand here.
        list.serId = record.meta()->id;
        list.replace = true;
        ReadIniImpl(nullptr, stream, "", list);

        ozu::any_struct_t applied;
        qel::ValidationMessages messages;
        ASSERT_EQ(UpdateSettings(m_services.Locator(), kind.defaults(), list, applied, messages), ozu::sOk)
            << text;
        EXPECT_EQ(Write(applied), text);
        // Guards the comparison above: if the changed record equalled the defaults, an update that
        // applied nothing would pass as well.
        EXPECT_NE(Write(kind.defaults()), text) << "the record differs from its defaults";
    }
}

TEST_F(WriteSettingsTest, ChangeListFromAnyStructDescribesTheWholeRecord) {
    SettingsChangeList list;
    // A nonzero id is put in first, so the zero expected below shows that the call resets it.
    list.serId = 5;
    ChangeListFromAnyStruct(m_services.Locator(), Probe(), list);
    EXPECT_EQ(list.serId, 0u);
    EXPECT_TRUE(list.replace);
    EXPECT_FALSE(list.codedTexts.has_value());
    const Pairs pairs = PairsOf(list);
    // Five plain values, two paths, three section values and two item fields make 12. Headers add
    // no entries, so index 5 is the first path and index 11 the last item field.
    ASSERT_EQ(pairs.size(), 12u);
    EXPECT_EQ(pairs[5], (std::pair<std::string, std::string>{"Paths.item_0000", "/tmp"}));
    EXPECT_EQ(pairs[11], (std::pair<std::string, std::string>{"Items.item_0000.Active", "Yes"}));
}

}  // namespace
}  // namespace qel::tools
