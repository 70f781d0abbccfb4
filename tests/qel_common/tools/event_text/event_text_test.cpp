/*
 * Builds events, writes them with WriteEventText and compares the text in both styles: 0 gives one
 * name=value line per member, 1 gives a single JSON-like object. MakeEvent supplies the fixed
 * members, AddText and AddData append the additional fields, and Write collects the stream into a
 * string. The members come out in a fixed order, with the additional fields last in the order they
 * were added. Further tests cover escaping, the cutting of long file names, a date that cannot be
 * converted, and the flattening of settings text that the JSON style relies on.
 */
#include "qel_common/tools/event_text/event_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <system_error>

#include "qel_common/types/enums.h"

namespace qel::tools {
namespace {

using ozu::types::string8_t;
using ozu::types::VariantType;
using qel::types::AdditionalName;
using qel::types::DangerLevel;
using qel::types::EventName;
using qel::types::Initiator;

// Dates are shown in local time; fix it for the whole test.
const bool kUtc = [] {
    // This runs during static initialisation, before main starts a test, and tzset makes the C
    // library take up the new zone.
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

// The user is set for every initiator, so a test with another initiator also shows that the user
// members are then left out.
qel::Event MakeEvent(Initiator::Type initiator = Initiator::User) {
    qel::Event event(EventName::ThreatDetected, DangerLevel::High, initiator);
    event.id = 42;
    event.date = 1700000000;  // 2023-11-14 22:13:20 UTC
    event.user = qel::UserInfo{1000, ozu::types::string16_t(u"alice")};
    return event;
}

void AddText(qel::Event& event, AdditionalName::Type name, const std::string& text) {
    // A fatal assertion in a helper ends the helper only; the calling test goes on without the
    // field.
    ASSERT_EQ(event.AddData(name, text), ozu::sOk);
}

std::string Write(const qel::Event& event, int style) {
    std::ostringstream stream;
    WriteEventText(event, style, stream);
    return stream.str();
}

// Holds one field for each way a value is turned into text: numbers, codes shown by name, text
// with special characters, a type without text form, and settings text.
qel::Event FullEvent() {
    qel::Event event = MakeEvent();
    EXPECT_EQ(event.AddData(AdditionalName::TaskState, uint32_t{3}), ozu::sOk);
    // The certainty is given as text, yet it is shown by name just like the numeric task state:
    // "3" becomes Suspicion.
    AddText(event, AdditionalName::DetectCertainty, "3");
    EXPECT_EQ(event.AddData(AdditionalName::Size, uint64_t{12345}), ozu::sOk);
    AddText(event, AdditionalName::FileName, "/tmp/a\tb\"c\\d");
    AddText(event, AdditionalName::Path, "/x\ny");
    // A value that has no text form.
    event.additionalFields.push_back(
        {AdditionalName::ObjectName, ozu::types::variant_t::Make<VariantType::Double>(1.5)});
    AddText(event, AdditionalName::Settings, "[General]\nTraceLevel=Detailed\n\n[Net]\n  Port = 80 \n");
    return event;
}

TEST(WriteEventTextTest, PlainStyleWritesOneMemberALine) {
    // Tab and newline inside a value are escaped here, but quotes and backslashes stay as they
    // are. Settings are written as their own lines without a member name, and an empty line closes
    // the event.
    EXPECT_EQ(Write(FullEvent(), 0),
              "EventType=ThreatDetected\n"
              "EventId=42\n"
              "Initiator=User\n"
              "UserName=alice\n"
              "UserId=1000\n"
              "Date=2023-11-14 22:13:20\n"
              "DangerLevel=High\n"
              "TaskState=Suspended\n"
              "DetectCertainty=Suspicion\n"
              "Size=12345\n"
              "FileName=/tmp/a\\tb\"c\\d\n"
              "Path=/x\\ny\n"
              "ObjectName=<CORRUPTED>\n"
              "[General]\nTraceLevel=Detailed\n\n[Net]\n  Port = 80 \n"
              "\n");
}

TEST(WriteEventTextTest, JsonStyleWritesOneObject) {
    // Settings become members named section.key with the spaces around key and value trimmed, so "
    // Port = 80 " under [Net] turns into Net.Port with the value 80.
    EXPECT_EQ(Write(FullEvent(), 1),
              "{\"EventType\": \"ThreatDetected\","
              "\"EventId\": \"42\","
              "\"Initiator\": \"User\","
              "\"UserName\": \"alice\","
              "\"UserId\": \"1000\","
              "\"Date\": \"2023-11-14 22:13:20\","
              "\"DangerLevel\": \"High\","
              "\"TaskState\": \"Suspended\","
              "\"DetectCertainty\": \"Suspicion\","
              "\"Size\": \"12345\","
              "\"FileName\": \"/tmp/a\\tb\\\"c\\\\d\","
              "\"Path\": \"/x\\ny\","
              "\"ObjectName\": \"<CORRUPTED>\","
              "\"General.TraceLevel\": \"Detailed\",\"Net.Port\": \"80\"}");
}

TEST(WriteEventTextTest, EventWithoutFieldsOrUser) {
    qel::Event event = MakeEvent(Initiator::Scheduler);
    EXPECT_EQ(Write(event, 1),
              "{\"EventType\": \"ThreatDetected\",\"EventId\": \"42\",\"Initiator\": \"Scheduler\","
              "\"Date\": \"2023-11-14 22:13:20\",\"DangerLevel\": \"High\"}");
    event.initiator = Initiator::User;
    event.user.reset();
    // A user event that names no user.
    EXPECT_NE(Write(event, 0).find("Initiator=User\nDate="), std::string::npos);
    // Unnamed values show as empty names.
    event.type = static_cast<EventName::Type>(500);
    event.id = -7;
    // 21 is the length of the expected text: 10 characters for "EventType=", one newline and 10
    // for "EventId=-7".
    EXPECT_EQ(Write(event, 0).substr(0, 21), "EventType=\nEventId=-7");
}

TEST(WriteEventTextTest, NoFieldCanForgeMembersOrDriveTheTerminal) {
    struct Case {
        AdditionalName::Type field;
        std::string value;
        std::string plain;
        std::string json;
    };
    const Case cases[] = {
        {AdditionalName::FileName, "a\", \"Forged\": \"x", "FileName=a\", \"Forged\": \"x",
         "\"FileName\": \"a\\\", \\\"Forged\\\": \\\"x\""},
        {AdditionalName::FileName, "bell\a tab\v one\x01 del\x7F",
         "FileName=bell\\a tab\\v one\\x01 del\\x7f",
         "\"FileName\": \"bell\\u0007 tab\\u000b one\\u0001 del\\u007f\""},
        {AdditionalName::TaskName, "line\nEventType=Forged", "TaskName=line\\nEventType=Forged",
         "\"TaskName\": \"line\\nEventType=Forged\""},
        {AdditionalName::Path, "C:\\dir\r", "Path=C:\\dir\\r", "\"Path\": \"C:\\\\dir\\r\""},
        {AdditionalName::Settings, "[Sec\"]\nkey\"=va\\l\nno equals \"sign\"",
         "[Sec\"]\nkey\"=va\\l\nno equals \"sign\"",
         "\"Sec\\\".key\\\"\": \"va\\\\l\"no equals \\\"sign\\\""},
        {AdditionalName::TaskName, "Scan\033[31mRED\a", "TaskName=Scan\\x1b[31mRED\\a",
         "\"TaskName\": \"Scan\\u001b[31mRED\\u0007\""},
        // Settings text keeps its lines in the plain style, but nothing else that moves the cursor.
        {AdditionalName::Settings, "[S]\nName=a\033[2J\rb\n", "[S]\nName=a\\x1b[2J\\rb\n",
         "\"S.Name\": \"a\\u001b[2J\\rb\""},
    };
    for (const auto& c : cases) {
        qel::Event event = MakeEvent(Initiator::Product);
        AddText(event, c.field, c.value);
        const std::string plain = Write(event, 0);
        const std::string json = Write(event, 1);
        // 17 is the length of "DangerLevel=High" with its newline, so the comparison starts at the
        // additional field and runs to the end of the event.
        EXPECT_EQ(plain.substr(plain.find("DangerLevel=High\n") + 17), c.plain + "\n") << c.value;
        // 7 is the length of the quoted High with its comma, after which only the tested field and
        // the closing brace may follow.
        EXPECT_EQ(json.substr(json.find("\"High\",") + 7), c.json + "}") << c.value;
    }

    qel::Event event = MakeEvent();
    // The user name does not pass through the additional fields, so its escaping needs a check of
    // its own.
    event.user->name = u"eve\u001b]0;title\u0007";
    EXPECT_NE(Write(event, 0).find("\nUserName=eve\\x1b]0;title\\a\n"), std::string::npos);
}

TEST(WriteEventTextTest, EmptySettingsAddNoMemberToTheJsonStyle) {
    // Neither empty text, blank lines nor a section without keys may leave a comma or an empty
    // member behind.
    for (const std::string settings : {"", "\n  \n", "[OnlyASection]\n"}) {
        qel::Event event = MakeEvent(Initiator::Product);
        AddText(event, AdditionalName::Settings, settings);
        const std::string json = Write(event, 1);
        // 22 is the length of the expected ending, from the quote before DangerLevel to the
        // closing brace.
        EXPECT_EQ(json.substr(json.size() - 22), "\"DangerLevel\": \"High\"}") << settings;
    }
}

TEST(WriteEventTextTest, LongFileNameIsCutInTheJsonStyleOnly) {
    // Names are text of the locale's encoding; cuts keep its characters whole.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    struct Case {
        std::string value;
        std::string head;
        size_t cutOut;
        std::string tail;
    };
    // 1003 bytes is the length kept at each end, so a name is cut once it is longer than 2006
    // bytes.
    const std::string head(1003, 'h');
    const std::string tail(1003, 't');
    std::string twoByte;
    // 1004 two-byte characters make 2008 bytes, and since 1003 is odd, both cuts would fall inside
    // a character.
    for (int i = 0; i < 1004; ++i) {
        twoByte += "\xC3\xA9";
    }
    std::string halfHead;
    for (int i = 0; i < 501; ++i) {
        halfHead += "\xC3\xA9";
    }
    // The first row is 2007 bytes long, one over the limit, and is cut even though the marker is
    // longer than the single byte it replaces. In the last row 1002 bytes stay at each end, so
    // 2008 - 2004 = 4 bytes are reported as cut out.
    const Case cases[] = {
        {head + "x" + tail, head, 1, tail},
        {head + std::string(500, 'x') + tail, head, 500, tail},
        // Cut back to whole characters: 1002 bytes kept at the front, 1002 at the end.
        {twoByte, halfHead, 4, halfHead},
    };
    for (const auto& c : cases) {
        qel::Event event = MakeEvent(Initiator::Product);
        AddText(event, AdditionalName::FileName, c.value);
        const std::string json = Write(event, 1);
        // The reported number counts bytes, not characters.
        EXPECT_EQ(json.substr(json.find("\"FileName\"")), "\"FileName\": \"" + c.head + "...<Cut out " +
                                                              std::to_string(c.cutOut) + " bytes>..." +
                                                              c.tail + "\"}");
        const std::string plain = Write(event, 0);
        // The plain style must give back the whole name, however long it is.
        EXPECT_EQ(plain.substr(plain.find("FileName=")), "FileName=" + c.value + "\n");
    }

    // Exactly twice the kept length is written whole; other fields are never cut.
    qel::Event event = MakeEvent(Initiator::Product);
    AddText(event, AdditionalName::FileName, head + tail);
    AddText(event, AdditionalName::Path, head + "x" + tail);
    const std::string json = Write(event, 1);
    EXPECT_NE(json.find("\"FileName\": \"" + head + tail + "\""), std::string::npos);
    EXPECT_NE(json.find("\"Path\": \"" + head + "x" + tail + "\""), std::string::npos);
    // The locale belongs to the whole process, so it goes back to "C", the one a program starts
    // with.
    std::setlocale(LC_CTYPE, "C");
}

TEST(WriteEventTextTest, DateWithoutLocalTimeStopsTheWriting) {
    qel::Event event = MakeEvent(Initiator::Product);
    // The year of this time does not fit the calendar structure of the C library, so the
    // conversion to local time fails.
    event.date = LLONG_MAX;
    std::ostringstream stream;
    EXPECT_THROW(WriteEventText(event, 0, stream), std::system_error);
    // Members ahead of the date are already in the stream when the exception leaves, so a caller
    // that catches it holds a partial event.
    EXPECT_EQ(stream.str(), "EventType=ThreatDetected\nEventId=42\nInitiator=Product\n");
}

TEST(FlattenSettingsTextTest, SectionsPrefixKeysAndLinesWithoutValueStayInPlace) {
    // The separator goes in front of every member but the first, while a line without a value is
    // copied with no separator at all: "junk", a=1, "more junk", b=2 gives "junka=1more junk;b=2".
    // A line with an empty key counts as one without a value. Only the first closing bracket of a
    // section line is dropped, and a missing one is tolerated.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a=1\nb = 2", "a=1;b=2"},
        {"[S]\na=1\n[T]\nb=2", "S.a=1;T.b=2"},
        {"[S] x]\na=1", "S x].a=1"},
        {"[S\na=1", "S.a=1"},
        {"junk\na=1\nmore junk\nb=2", "junka=1more junk;b=2"},
        {"=x\na=1", "=xa=1"},
    };
    for (const auto& [text, flat] : cases) {
        EXPECT_EQ(FlattenSettingsText(text, ';', kPlainMember), flat) << text;
    }
}

}  // namespace
}  // namespace qel::tools
