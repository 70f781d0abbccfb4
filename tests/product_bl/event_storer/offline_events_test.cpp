/*
 * Checks first how the text of one offline event becomes a qel::Event through ReadOfflineEvent,
 * then how LoadOfflineEvents empties a whole directory of such texts into a batch. A text is a
 * JSON object or a list of key=value lines, and a refusal is told by an exception together with
 * the parseFailed flag. The directory tests write files into a scratch folder, load them, then
 * compare three things: the events in the batch, the names left on disk and the traced lines.
 * Together these show whether an entry was loaded and deleted, refused and deleted, or left alone.
 */
#include "product_bl/event_storer/offline_events.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "localization/translator.h"
#include "ozu/text/convert.h"
#include "ozu/trace/recording_tracer.h"
#include "test_database.h"

namespace {

namespace N = qel::types;
namespace fs = std::filesystem;

std::string FieldText(const qel::Event& event, N::AdditionalName::Type name) {
    ozu::types::string16_t value;
    if (OZU_FAILED(event.GetAdditionalData(name, value))) {
        return "<none>";
    }
    return ozu::text::Utf16ToUtf8<std::string>(value);
}

TEST(ReadOfflineEventTest, BothFormatsGiveTheSameEvent) {
    // The four texts differ in what must not matter: the letter case of the enum values, a date
    // given as a string or a number, blanks before the JSON or around '=', the order of the keys
    // and a final newline.
    const char* texts[] = {
        R"({"EventType": "TaskStateChanged", "DangerLevel": "Informational", "Date": "600", "TaskName": "Scan"})",
        "  \n{\"EventType\": \"taskstatechanged\", \"DangerLevel\": \"INFORMATIONAL\", "
        "\"Date\": 600, \"TaskName\": \"Scan\"}",
        "EventType=TaskStateChanged\nDangerLevel=Informational\nDate=600\nTaskName=Scan\n",
        "DangerLevel = Informational\nDate = 600 \nTaskName=Scan\nEventType=TaskStateChanged",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Starts at the wrong value, so that the check below also proves that a successful read
        // clears the flag.
        bool parseFailed = true;
        qel::Event event;
        try {
            event = qel::ReadOfflineEvent(text, parseFailed);
        } catch (const std::exception& error) {
            // Without an event there is nothing to compare; the remaining texts still get their
            // turn.
            ADD_FAILURE() << error.what();
            continue;
        }
        EXPECT_FALSE(parseFailed);
        EXPECT_EQ(event.id, 0);
        EXPECT_EQ(event.type, N::EventName::TaskStateChanged);
        EXPECT_EQ(event.dangerLevel, N::DangerLevel::Informational);
        // None of the texts names an initiator, so Product is what an offline event gets without
        // one.
        EXPECT_EQ(event.initiator, N::Initiator::Product);
        EXPECT_EQ(event.date, 600);
        EXPECT_FALSE(event.user);
        // The three mandatory keys go into members of the event and leave no additional field
        // behind, so four keys give one field. ASSERT guards the indexing that follows.
        ASSERT_EQ(event.additionalFields.size(), 1u);
        EXPECT_EQ(event.additionalFields[0].name, N::AdditionalName::TaskName);
        EXPECT_EQ(event.additionalFields[0].data.Type(), ozu::types::VariantType::String16);
        EXPECT_EQ(FieldText(event, N::AdditionalName::TaskName), "Scan");
    }
}

// Six keys less the three mandatory ones leave three fields, in the order of the lines. "tasktype"
// is found as TaskType, so field names in this format match whatever their case.
TEST(ReadOfflineEventTest, FieldsKeepFileOrderAndMessagesAreTranslated) {
    bool parseFailed = true;
    const qel::Event event = qel::ReadOfflineEvent(
        "EventType=PatchInstallError\nDangerLevel=Error\nDate=1614834367\nPatchVersion=1.2.3.4\n"
        "Reason=#<#18#>#\ntasktype=x\n",
        parseFailed);
    EXPECT_EQ(event.type, N::EventName::PatchInstallError);
    EXPECT_EQ(event.date, 1614834367);
    ASSERT_EQ(event.additionalFields.size(), 3u);
    EXPECT_EQ(event.additionalFields[0].name, N::AdditionalName::PatchVersion);
    EXPECT_EQ(event.additionalFields[1].name, N::AdditionalName::Reason);
    EXPECT_EQ(event.additionalFields[2].name, N::AdditionalName::TaskType);
    // The text held "#<#18#>#" here; what is read back is the message that the marker refers to,
    // not the marker itself.
    EXPECT_EQ(FieldText(event, N::AdditionalName::Reason), "Application update installation failed");
}

TEST(ReadOfflineEventTest, InvalidFilesAreRejectedWithTheirReason) {
    struct Case {
        const char* text;
        // True when the text is in neither format, false when it could be split into fields but
        // their content was refused. Callers can tell the two apart although both throw.
        bool parseFailed;
        const char* reason;  // null: any
    };
    // Unlike the enum values, the JSON key "eventtype" does not stand in for "EventType". A date
    // must be a number to its end, so "12x" is not read as 12, and an empty date is an error too,
    // not zero.
    const Case cases[] = {
        {"{\"EventType\": ", true, nullptr},
        {"no key value line", true, nullptr},
        {R"({"eventtype": "TaskStateChanged", "DangerLevel": "Error", "Date": "1"})", false,
         "mandatory field 'EventType' was not found"},
        {"EventType=TaskStateChanged\nDate=1\n", false, "mandatory field 'DangerLevel' was not found"},
        {"EventType=TaskStateChanged\nDangerLevel=Error\n", false, "mandatory field 'Date' was not found"},
        {"EventType=NoSuchEvent\nDangerLevel=Error\nDate=1\n", false,
         "There is no such 'EventName::Type' value: NoSuchEvent"},
        {"EventType=TaskStateChanged\nDangerLevel=Error\nDate=1\nBogus=1\n", false,
         "There is no such 'AdditionalName::Type' value: Bogus"},
        {"EventType=TaskStateChanged\nDangerLevel=Error\nDate=12x\n", false, nullptr},
        {"EventType=TaskStateChanged\nDangerLevel=Error\nDate=\n", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The opposite of what is expected, so a flag left unwritten fails the check after the
        // catch.
        bool parseFailed = !c.parseFailed;
        try {
            qel::ReadOfflineEvent(c.text, parseFailed);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& error) {
            if (c.reason != nullptr) {
                EXPECT_STREQ(error.what(), c.reason);
            }
        }
        EXPECT_EQ(parseFailed, c.parseFailed);
    }
}

// Gives each test its own directory inside a scratch folder, together with a source that names the
// directory and the current user as its owner.
class LoadOfflineEventsTest : public ::testing::Test {
protected:
    // The default mode lets the owner read and nobody write, which the loader accepts. The stream
    // is a temporary that closes at the end of its statement, so the text is on disk before the
    // mode changes.
    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0400) {
        const std::string path = (directory / name).string();
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::vector<qel::Event> Load() {
        std::vector<qel::Event> batch;
        qel::LoadOfflineEvents(&tracer, source, batch);
        return batch;
    }
    // Sorted, since a directory is iterated in no particular order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr char kValid[] = "EventType=PatchInstalled\nDangerLevel=Informational\nDate=5\n";
    ozu::RecordingTracer tracer;
    vorn_test::ScratchDirectory scratch;
    // Built from scratch, and used in turn to build source, so these three members must stay
    // declared in this order.
    fs::path directory = scratch.Path() / "offline-events";
    qel::OfflineEventsSource source{directory.string() + "/", ::getuid()};

    void SetUp() override { fs::create_directory(directory); }
};

TEST_F(LoadOfflineEventsTest, FilesAreLoadedInNameOrderAndDeleted) {
    // The later name is written first, so neither the order of writing nor chance agrees with the
    // expected result: 000001 has to come out before 000002. The two files also use different
    // formats, and the empty FileName in the second is no error, unlike an empty Date.
    Write("2021-03-04T05:06:07.000002.PatchInstalled", R"({"EventType": "PatchInstalled",
        "DangerLevel": "Informational", "Date": "2"})");
    Write("2021-03-04T05:06:07.000001.PatchInstallStarted",
          "EventType=PatchInstallStarted\nDangerLevel=Informational\nDate=1\nFileName=\n");

    const auto batch = Load();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].type, N::EventName::PatchInstallStarted);
    EXPECT_EQ(batch[1].type, N::EventName::PatchInstalled);
    EXPECT_TRUE(Names().empty());
    const auto lines = tracer.Lines();
    // One line for each loaded file, in the order of loading, with the full path.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, ozu::eTraceInfo);
    EXPECT_EQ(lines[0].text, "Offline event has been loaded from file: " +
                                 (directory / "2021-03-04T05:06:07.000001.PatchInstallStarted").string());
}

// A bad file does not stop the run: "b" is still handled after "a". Both are deleted, so they are
// not met again on the next load.
TEST_F(LoadOfflineEventsTest, InvalidFileIsTracedAndDeleted) {
    const std::string unparsable = Write("a", "{ not json");
    const std::string wrong =
        Write("b", "EventType=PatchInstalled\nDangerLevel=Informational\nDate=5\nBogus=1\n");
    EXPECT_TRUE(Load().empty());
    EXPECT_TRUE(Names().empty());
    const auto lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, ozu::eTraceError);
    // A text that cannot be parsed is traced by its path alone, whereas the line for a parsed but
    // refused one also carries the text of the exception.
    EXPECT_EQ(lines[0].text, "Error on parse offline event file: " + unparsable);
    EXPECT_EQ(lines[1].text, "Error on traverse offline event file: '" + wrong +
                                 "': There is no such 'AdditionalName::Type' value: Bogus");
}

TEST_F(LoadOfflineEventsTest, EntriesThatAreNotTrustedFilesStayUntouched) {
    // Every file here holds a valid event, so the mode, the owner or the kind of entry is what
    // keeps it out. 0200 lacks the owner's read bit, 0460 lets the group write and 0402 lets
    // others write. The foreign-owner entry needs a process that is allowed to give files away.
    Write("being-written", kValid, 0200);
    Write("group-writable", kValid, 0460);
    Write("others-writable", kValid, 0402);
    ::chown(Write("foreign-owner", kValid).c_str(), ::getuid() + 1, static_cast<gid_t>(-1));
    fs::create_directory(directory / "subdirectory");
    // Lies outside the directory with a mode that would be accepted, so it is the link that is
    // refused and not what it points to.
    const std::string target = scratch.File("target");
    std::ofstream(target) << kValid;
    ::chmod(target.c_str(), 0400);
    fs::create_symlink(target, directory / "link");

    EXPECT_TRUE(Load().empty());
    EXPECT_EQ(Names(), (std::vector<std::string>{"being-written", "foreign-owner", "group-writable", "link",
                                                 "others-writable", "subdirectory"}));
    EXPECT_TRUE(fs::exists(target));
    // Skipped entries leave no trace line, in contrast to files whose content is bad.
    EXPECT_TRUE(tracer.Lines().empty());
}

TEST_F(LoadOfflineEventsTest, DirectoryMustBeOwnedAndReal) {
    // A loadable event, so that an empty batch means that the directory was refused and not that
    // it had nothing to offer.
    Write("event", kValid);
    struct Case {
        const char* what;
        qel::OfflineEventsSource source;
    };
    const fs::path link = scratch.Path() / "link-to-directory";
    fs::create_directory_symlink(directory, link);
    // The link is given with a trailing slash, with which the system would resolve it to the real
    // directory; it has to be recognised as a link all the same.
    const Case cases[] = {
        {"other owner", {directory.string(), ::getuid() + 1}},
        {"link to the directory", {link.string() + "/", ::getuid()}},
        {"missing", {(scratch.Path() / "missing").string(), ::getuid()}},
    };
    for (const Case& c : cases) {
        // A fresh tracer for each case, so exactly one line is expected every time.
        ozu::RecordingTracer traces;
        std::vector<qel::Event> batch;
        qel::LoadOfflineEvents(&traces, c.source, batch);
        EXPECT_TRUE(batch.empty()) << c.what;
        ASSERT_EQ(traces.Lines().size(), 1u) << c.what;
        // rfind from position 0 tests for the prefix; the rest of the line depends on the cause.
        EXPECT_EQ(traces.Lines()[0].text.rfind("Error on fetching offline events: ", 0), 0u) << c.what;
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"event"});
}

TEST_F(LoadOfflineEventsTest, EmptyDirectoryAddsAndTracesNothing) {
    EXPECT_TRUE(Load().empty());
    EXPECT_TRUE(tracer.Lines().empty());
}

}  // namespace
