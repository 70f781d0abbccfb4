/*
 * Runs EventQuery, which reads stored events and writes them to a file as text blocks or as a JSON
 * array, against a store kept in memory. Run creates a query for the fixture's output path and
 * executes it on remote, where it finds the FakeStore. The store hands out events by offset and
 * limit and can be told to fail from a given offset on. Written then reads the file back for
 * comparison, while the code, text or exception of the run is checked separately.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/events/event_query.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using namespace qel;
using qel::remote_actions::EventQuery;

// A store that holds the given events and fails its first list request past `failAfter` events
// with `failure`.
class FakeStore final : public vorn_test::StackObject<IEventStorer> {
public:
    // Ignores the path and answers like the request for the service's own events.
    result_t GetEventsListFromFile(const QueryFilter& filter, const NativePath&,
                                   ozu::types::vector_t<Event>& out,
                                   const ozu::optional_t<UserCred>& credentials) const override {
        return GetOwnEventsList(filter, out, credentials);
    }
    result_t GetOwnEventsList(const QueryFilter& filter, ozu::types::vector_t<Event>& out,
                              const ozu::optional_t<UserCred>&) const override {
        // The offset of the request decides, not the number of events already handed out. On
        // failure the caller's list stays as it was.
        if (filter.offset >= failAfter) {
            return failure;
        }
        out.clear();
        // Stops at the end of the events or of the page, whichever comes first. With 40 events,
        // offset 30 and limit 20 it copies the events 30 to 39, and an offset past the end gives
        // an empty list and success.
        for (std::uint32_t i = filter.offset; i < events.size() && i < filter.offset + filter.limit; ++i) {
            out.push_back(events[i]);
        }
        return ozu::sOk;
    }
    result_t GetEventsCountFromFile(const QueryFilter& filter, const NativePath&, std::uint32_t& count,
                                    const ozu::optional_t<UserCred>& credentials) const override {
        return GetOwnEventsCount(filter, count, credentials);
    }
    // Counts all events whatever the filter says, and keeps answering when list requests are set
    // to fail.
    result_t GetOwnEventsCount(const QueryFilter&, std::uint32_t& count,
                               const ozu::optional_t<UserCred>&) const override {
        count = static_cast<std::uint32_t>(events.size());
        return ozu::sOk;
    }
    result_t GetInterruptedTasks(ozu::types::vector_t<core::TaskInfo>&, const std::time_t&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetEventsFromCurrentSession(Event::IdType, std::uint32_t,
                                         ozu::types::vector_t<Event>&) const override {
        return ozu::eNotImplemented;
    }

    std::vector<Event> events;
    // The largest 32-bit value, so the store does not fail in ordinary use until a test lowers it.
    std::uint32_t failAfter = 0xFFFFFFFF;
    result_t failure = ozu::sOk;
};

Event MakeEvent(Event::IdType id, const std::string& file) {
    Event event(types::EventName::TaskStateChanged, types::DangerLevel::Low, types::Initiator::Product);
    event.id = id;
    // A fixed time, so the expected texts can spell out the date: 0 is 1970-01-01 00:00:00 in UTC.
    event.date = 0;
    event.AddData(types::AdditionalName::FileName, file);
    return event;
}

class EventQueryTest : public ::testing::Test {
protected:
    // The zone is set for the whole process, and tzset makes the C library take it up. Without
    // this the dates would follow the machine: at UTC+1 the time 0 would read 01:00:00.
    EventQueryTest() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        remote.Offer<IEventStorer>(&store);
    }
    // A test that left no file is no error here, since remove only reports that there was nothing
    // to delete.
    ~EventQueryTest() override { std::filesystem::remove(output); }

    // Runs the query into the output file and leaves there what it wrote.
    CommandResult Run(const QueryFilter& filter, bool json) {
        const auto action = EventQuery::Create(&local, output, "", filter, json);
        return action->Exec(&remote);
    }
    // Reads the bytes unchanged, line breaks included; a file that cannot be opened gives an empty
    // string.
    std::string Written() const {
        std::ifstream in(output);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    FakeStore store;
    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    // The process id keeps test processes that run at the same time from writing to each other's
    // file.
    const std::string output =
        (std::filesystem::temp_directory_path() / ("event_query." + std::to_string(::getpid()) + ".out"))
            .string();
};

// The block of the event with id 1. Its file name holds the escape byte, which the output shows as
// the four characters "\x1b", and an empty line ends the block.
constexpr char kFirstBlock[] =
    "EventType=TaskStateChanged\nEventId=1\nInitiator=Product\nDate=1970-01-01 00:00:00\nDangerLevel=Low\n"
    "FileName=/a\\x1b[2J\n\n";

TEST_F(EventQueryTest, TextBlocksCountedAndEscaped) {
    store.events = {MakeEvent(1, "/a\x1b[2J"), MakeEvent(2, "/b")};
    EXPECT_EQ(Run({}, false).code, ozu::sOk);
    EXPECT_TRUE(Written().starts_with(kFirstBlock)) << Written();
    EXPECT_TRUE(Written().ends_with("FileName=/b\n\n")) << Written();
    QueryFilter last;
    // Asking for more events than there are shows all of them, and the heading gives the real
    // numbers, 2 out of 2. The run before, without lastCount, has no heading.
    last.lastCount = 5;
    EXPECT_EQ(Run(last, false).code, ozu::sOk);
    EXPECT_TRUE(Written().starts_with(std::string("Displaying 2 events out of 2\n") + kFirstBlock))
        << Written();
    // The last of two events is the one with id 2, so the first block after the heading must be
    // that one.
    last.lastCount = 1;
    EXPECT_EQ(Run(last, false).code, ozu::sOk);
    EXPECT_TRUE(
        Written().starts_with("Displaying 1 events out of 2\nEventType=TaskStateChanged\nEventId=2\n"));
}

TEST_F(EventQueryTest, JsonArrayInByteOrderClosedWhateverHappens) {
    EXPECT_EQ(Run({}, true).code, ozu::sOk);
    // The array opens with "[" and a line break and closes with a line break and "]", which leaves
    // an empty line when there are no events.
    EXPECT_EQ(Written(), "[\n\n]");
    store.events = {MakeEvent(1, "/a\x1b[2J"), MakeEvent(2, "/b")};
    QueryFilter last;
    // The text format would start with a heading for this filter; the JSON output must begin with
    // the array itself.
    last.lastCount = 2;
    EXPECT_EQ(Run(last, true).code, ozu::sOk);
    EXPECT_EQ(Written(),
              "[\n{\n   \"DangerLevel\" : \"Low\",\n   \"Date\" : \"1970-01-01 00:00:00\",\n   \"EventId\" : "
              "\"1\",\n"
              "   \"EventType\" : \"TaskStateChanged\",\n   \"FileName\" : \"/a\\u001b[2J\",\n"
              "   \"Initiator\" : \"Product\"\n},\n{\n   \"DangerLevel\" : \"Low\",\n"
              "   \"Date\" : \"1970-01-01 00:00:00\",\n   \"EventId\" : \"2\",\n"
              "   \"EventType\" : \"TaskStateChanged\",\n   \"FileName\" : \"/b\",\n   \"Initiator\" : "
              "\"Product\"\n}\n]");
    // A store that cannot read its database after the first page: the array is closed, the message
    // says why.
    store.events.resize(40, MakeEvent(3, "/c"));
    // The store now has 2 + 38 = 40 events. Requests that start below 30 succeed, and the first
    // that starts at 30 or later fails, after part of the array is already in the file.
    store.failAfter = 30;
    store.failure = ozu::eFail;
    const CommandResult unreadable = Run({}, true);
    EXPECT_EQ(unreadable.code, qel::sCommandFailed);
    EXPECT_EQ(unreadable.text,
              "Could not read events from storage. (See 'EventsStoragePath' in --get-app-settings).");
    // The last event written is followed directly by the closing bracket, with no comma left over
    // from an event that did not come.
    EXPECT_TRUE(Written().ends_with("}\n]")) << Written();
}

TEST_F(EventQueryTest, FailuresOfTheStoreAndThePaths) {
    store.events = {MakeEvent(1, "/a")};
    // Even the first request, at offset 0, fails. This code ends in an exception, while eFail in
    // the test above gave a result with a text.
    store.failAfter = 0;
    store.failure = ozu::eAccessDenied;
    try {
        Run({}, false);
        ADD_FAILURE() << "ran";
    } catch (const remote_actions::ActionInvalidResultException& e) {
        EXPECT_EQ(e.Code(), ozu::eAccessDenied);
        EXPECT_EQ(std::string(e.what()), "Unknown Error(" + std::to_string(ozu::eAccessDenied) + ")");
    }
    // Puts known content in the output file, so that the last check can tell whether a failed
    // query touched it.
    std::ofstream(output) << "kept";
    // First a database that does not exist with a usable output file, then an output file in a
    // folder that does not exist. The message names whichever of the two paths is wrong.
    for (const auto& [database, file] :
         {std::pair<std::string, std::string>{"/no/such.db", output}, {"", "/no/such/folder/out.txt"}}) {
        const auto action = EventQuery::Create(&local, file, database, {}, false);
        try {
            action->Exec(&remote);
            ADD_FAILURE() << "ran";
        } catch (const remote_actions::InvalidPathException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid path to file: '" + (database.empty() ? file : database) + "'");
        }
    }
    // The wrong database path must be found before the output file is opened for writing, or the
    // old content would be lost.
    EXPECT_EQ(Written(), "kept");
}

}  // namespace
