/*
 * Checks how BuildEventRow lays an event out as a row of the Events table. The row marks its
 * filled columns in a bit set and keeps their numbers and texts. Fields are taken in the event's
 * order and the first to claim a column keeps it; a Settings field also offers its own key=value
 * lines to the columns they name. The last test renders finished rows as the text of a whole
 * transaction.
 */
#include "product_bl/event_storer/event_row.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ozu/trace/recording_tracer.h"
#include "qel_common/types/enum_names.h"

namespace {

using Name = qel::types::AdditionalName::Type;
namespace N = qel::types;
using Columns = qel::EventsTableColumns;

// The field columns a row fills, by column name, with their stored texts.
std::map<std::string, std::string> FieldTexts(const qel::EventRow& row) {
    std::map<std::string, std::string> texts;
    // Starts behind the fixed columns, so ids, dates and user data stay out of the comparison.
    // Unset columns are skipped, which keeps a missing field distinct from an empty text.
    for (std::size_t column = Columns::kFixedCount; column < Columns::kCount; ++column) {
        if (row.columns.test(column)) {
            texts.emplace(Columns::Get().Name(column), row.Text(column));
        }
    }
    return texts;
}

// Type, danger level and initiator are the same for each event; the transaction test below sees
// them as 1, 4 and 1.
qel::Event MakeEvent(std::initializer_list<std::pair<Name, const char*>> fields) {
    qel::Event event(N::EventName::TaskStateChanged, N::DangerLevel::Informational, N::Initiator::User);
    for (const auto& [name, value] : fields) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return an event.
        EXPECT_EQ(event.AddData(name, std::string(value)), ozu::sOk);
    }
    return event;
}

TEST(EventRowTest, FieldsAndSettingsEntriesFillTheirColumnsOnce) {
    struct Case {
        const char* what;
        qel::Event event;
        std::map<std::string, std::string> texts;
    };
    // A claimed column stays claimed even if nothing was stored: SystemDrive=Maybe has no number,
    // yet the later field Yes is still skipped. In settings text, a line without an equals sign
    // continues the value before it, so Information becomes "a\nb". Right after a section header
    // there is no value to continue, so "garbage" ends the reading; TaskName keeps x, and the
    // Reason field that follows is still stored.
    const Case cases[] = {
        {"first of two fields of one name",
         MakeEvent({{Name::FileName, "/a"}, {Name::FileName, "/b"}}),
         {{"FileName", "/a"}}},
        {"quotes", MakeEvent({{Name::FileName, "it's \"x\""}}), {{"FileName", "it's \"x\""}}},
        {"settings entry fills its column",
         MakeEvent({{Name::Settings, "TaskName=Scan_My_Computer"}}),
         {{"Settings", "TaskName=Scan_My_Computer"}, {"TaskName", "Scan_My_Computer"}}},
        {"field before the settings wins",
         MakeEvent({{Name::TaskName, "mine"}, {Name::Settings, "TaskName=Scan_My_Computer"}}),
         {{"Settings", "TaskName=Scan_My_Computer"}, {"TaskName", "mine"}}},
        {"field after the settings is skipped",
         MakeEvent({{Name::Settings, "tasktype=7"}, {Name::TaskType, "later"}}),
         {{"Settings", "tasktype=7"}, {"TaskType", "7"}}},
        {"key under a section names no column",
         MakeEvent({{Name::Settings, "[Scan]\nTaskName=x"}}),
         {{"Settings", "[Scan]\nTaskName=x"}}},
        {"enumeration value name becomes its number",
         MakeEvent({{Name::Settings, "SystemDrive=Yes\nInformation=a\nb"}}),
         {{"Settings", "SystemDrive=Yes\nInformation=a\nb"}, {"SystemDrive", "1"}, {"Information", "a\nb"}}},
        {"unknown value name leaves the column empty for good",
         MakeEvent({{Name::Settings, "SystemDrive=Maybe"}, {Name::SystemDrive, "Yes"}}),
         {{"Settings", "SystemDrive=Maybe"}}},
        {"unreadable settings keep the columns before the bad line",
         MakeEvent({{Name::Settings, "TaskName=x\n[S]\ngarbage\nFileName=y"}, {Name::Reason, "r"}}),
         {{"Settings", "TaskName=x\n[S]\ngarbage\nFileName=y"}, {"TaskName", "x"}, {"Reason", "r"}}},
        {"narrow text beyond ASCII as the framework renders it",
         MakeEvent({{Name::FileName, "caf\xc3\xa9"}}),
         {{"FileName", ozu::types::VariantToString(
                           MakeEvent({{Name::FileName, "caf\xc3\xa9"}}).additionalFields[0].data)}}},
        {"settings entry naming the settings field",
         MakeEvent({{Name::Settings, "Settings=x"}}),
         {{"Settings", "Settings=x"}}},
    };
    for (const Case& c : cases) {
        ozu::RecordingTracer tracer;
        qel::EventRow row;
        qel::BuildEventRow(&tracer, c.event, row);
        // The maps must be equal, so a column filled by mistake fails a case just as a missing one
        // does.
        EXPECT_EQ(FieldTexts(row), c.texts) << c.what;
    }
}

TEST(EventRowTest, FieldWithoutTextFormIsLeftOutAndItsNameStaysTaken) {
    qel::Event event = MakeEvent({});
    // Added directly because MakeEvent takes text only. The double cannot be stored, but it uses
    // up the name FileName, so "/later" is passed over while Path is filled as usual.
    event.additionalFields.push_back(
        {Name::FileName, ozu::types::variant_t::Make<ozu::types::VariantType::Double>(3.5)});
    ASSERT_EQ(event.AddData(Name::FileName, std::string("/later")), ozu::sOk);
    ASSERT_EQ(event.AddData(Name::Path, std::string("/p")), ozu::sOk);

    ozu::RecordingTracer tracer;
    qel::EventRow row;
    qel::BuildEventRow(&tracer, event, row);
    EXPECT_EQ(FieldTexts(row), (std::map<std::string, std::string>{{"Path", "/p"}}));
    // One line for the double and none for "/later": skipping a repeated name is not reported.
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(tracer.Lines()[0].level, ozu::eTraceWarning);
    EXPECT_EQ(tracer.Lines()[0].text, "Error while building INSERT statement");
}

TEST(EventRowTest, UserColumnsOnlyWithAUser) {
    qel::Event event = MakeEvent({});
    event.id = 42;
    event.date = 600;
    qel::EventRow row;
    qel::BuildEventRow(nullptr, event, row);
    // Without a user the columns are left unset, not filled with 0, which would name a real user.
    EXPECT_FALSE(row.columns.test(Columns::UserId));
    EXPECT_FALSE(row.columns.test(Columns::UserName));
    EXPECT_EQ(row.numbers[Columns::EventId], 42);
    EXPECT_EQ(row.numbers[Columns::Date], 600);
    EXPECT_EQ(row.numbers[Columns::Initiator], N::Initiator::User);

    event.user = qel::UserInfo{1000, u"o'neil \"x\""};
    qel::BuildEventRow(nullptr, event, row);
    EXPECT_TRUE(row.columns.test(Columns::UserId));
    EXPECT_EQ(row.numbers[Columns::UserId], 1000);
    // The row holds the text with its quotes untouched; escaping belongs to the literal form
    // tested below.
    EXPECT_EQ(row.Text(Columns::UserName), "o'neil \"x\"");
}

TEST(EventRowTest, TransactionTextIsTheLiteralForm) {
    qel::Event event = MakeEvent({{Name::FileName, "it's"}});
    event.id = 3;
    event.date = 600;
    event.user = qel::UserInfo{7, u"u"};
    std::vector<qel::EventRow> rows(1);
    qel::BuildEventRow(nullptr, event, rows[0]);

    ozu::RecordingTracer tracer;
    // The inner parentheses keep the preprocessor from splitting the macro argument at the comma
    // between the braces.
    OZU_TRACE(&tracer, ozu::eTraceDebug, (qel::TransactionText{rows, 2}));
    ASSERT_EQ(tracer.Lines().size(), 1u);
    // Only filled columns are listed, numbers stand bare, and the quote in it's is doubled. The 2
    // passed above becomes the LIMIT of the DELETE, which removes the rows with the lowest ids in
    // the same transaction as the insert.
    EXPECT_EQ(
        tracer.Lines()[0].text,
        "BEGIN TRANSACTION;INSERT INTO Events (EventId, EventType, Date, DangerLevel, Initiator, UserId, "
        "UserName, FileName) VALUES (3, 1, datetime('600', 'unixepoch'), 4, 1, 7, 'u', 'it''s');DELETE FROM "
        "Events WHERE EventId IN ( SELECT EventId FROM Events ORDER BY EventId ASC LIMIT 2);END TRANSACTION");
}

}  // namespace
