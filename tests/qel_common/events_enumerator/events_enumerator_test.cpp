/*
 * Checks the enumerator that hands out stored events one at a time while fetching them from the
 * event storer in pages. A fake store with numbered events is offered through the remote locator
 * and records each request, so a test sees both the events delivered and the traffic that produced
 * them. The total is counted once, then pages are listed, with the following page requested ahead.
 * Reset discards this state, and a file can be opened in place of the store's own events. Ends and
 * failures are told apart by the code that Next returns.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ozu/exceptions/exceptions.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/events_enumerator/events_enumerator.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using qel::Event;
using qel::QueryFilter;
using qel::tools::CreateEventsEnumerator;

// A store of `total` events with ids 1 to total that records the rows and the offset of each
// request; the count may fail.
class RecordingStore final : public vorn_test::StackObject<qel::IEventStorer> {
public:
    // The comparison lets whole lists of requests be checked at once, including their order and
    // the absence of extra ones.
    struct Request {
        std::uint32_t rows;
        std::uint32_t offset;
        bool operator==(const Request&) const = default;
    };

    explicit RecordingStore(std::uint32_t events) : total(events) {}

    result_t GetEventsListFromFile(const QueryFilter& filter, const qel::NativePath& path,
                                   ozu::types::vector_t<Event>& events,
                                   const ozu::optional_t<qel::UserCred>& credentials) const override {
        // The path is noted and the call then goes on to the common listing, so a request for a
        // file appears in both files and requests.
        files.emplace_back(path.data(), path.size());
        return GetOwnEventsList(filter, events, credentials);
    }
    result_t GetOwnEventsList(const QueryFilter& filter, ozu::types::vector_t<Event>& events,
                              const ozu::optional_t<qel::UserCred>&) const override {
        // The request is recorded before it may fail, so it counts itself: with failAfter at 1,
        // the first is answered and the second finds a size of 2 and fails.
        requests.push_back({filter.limit, filter.offset});
        if (requests.size() > failAfter) {
            return ozu::eFail;
        }
        events.clear();
        // Ids are the position plus one, so limit 30 at offset 30 gives the ids 31 to 60. The loop
        // also ends at the total, so a page can come back short, and a limit of zero gives an
        // empty one.
        for (std::uint32_t i = filter.offset; i < total && i < filter.offset + filter.limit; ++i) {
            Event event;
            event.id = i + 1;
            events.push_back(event);
        }
        // The list is already filled when this code is returned, so a failing result may come
        // along with events that the caller must not deliver.
        return listResult;
    }
    result_t GetEventsCountFromFile(const QueryFilter& filter, const qel::NativePath&, std::uint32_t& count,
                                    const ozu::optional_t<qel::UserCred>& credentials) const override {
        return GetOwnEventsCount(filter, count, credentials);
    }
    result_t GetOwnEventsCount(const QueryFilter&, std::uint32_t& count,
                               const ozu::optional_t<qel::UserCred>&) const override {
        // Attempts are counted whatever their result, which lets a test show that a failed count
        // is not repeated.
        ++counts;
        count = total;
        return countResult;
    }
    result_t GetInterruptedTasks(ozu::types::vector_t<qel::core::TaskInfo>&,
                                 const std::time_t&) const override {
        return ozu::eNotImplemented;
    }
    result_t GetEventsFromCurrentSession(Event::IdType, std::uint32_t,
                                         ozu::types::vector_t<Event>&) const override {
        return ozu::eNotImplemented;
    }

    std::uint32_t total;
    result_t countResult = ozu::sOk;
    result_t listResult = ozu::sOk;
    std::size_t failAfter = SIZE_MAX;  // requests answered before every later one fails
    // The storer's methods are const, so the records they keep have to be mutable.
    mutable std::vector<Request> requests;
    mutable std::vector<std::string> files;
    mutable int counts = 0;
};

// The ids that Next gives until it stops, and what it stopped with.
std::vector<Event::IdType> Drain(qel::tools::IEventsEnumerator& enumerator, result_t& end) {
    std::vector<Event::IdType> ids;
    Event event;
    // Any code other than sOk ends the loop, a failure as well as the normal end, so callers have
    // to look at the code handed back in end.
    while ((end = enumerator.Next(event)) == ozu::sOk) {
        ids.push_back(event.id);
    }
    return ids;
}

// Both ends belong to the range.
std::vector<Event::IdType> Ids(Event::IdType first, Event::IdType last) {
    std::vector<Event::IdType> ids;
    for (Event::IdType id = first; id <= last; ++id) {
        ids.push_back(id);
    }
    return ids;
}

// The requested rows are the smaller of 30 and what is still wanted, and the offset moves on by
// the rows received. For 65 events this gives 30, 30 and 5, then a request for zero rows at offset
// 65 whose empty answer ends the listing. The last 10 of 65 start at offset 55. Asking for the
// last 100 of 65 starts at 0 and keeps asking for full pages, since 100 - 65 = 35 rows still seem
// to be wanted at the end.
TEST(EventsEnumeratorTest, PagesOfThirtyAndTheLastN) {
    using Request = RecordingStore::Request;
    const struct {
        std::uint32_t total;
        std::uint32_t lastCount;
        std::vector<Request> requests;
        std::vector<Event::IdType> ids;
    } cases[] = {
        {0, 0, {{0, 0}}, {}},
        {65, 0, {{30, 0}, {30, 30}, {5, 60}, {0, 65}}, Ids(1, 65)},
        {65, 10, {{10, 55}, {0, 65}}, Ids(56, 65)},
        {65, 100, {{30, 0}, {30, 30}, {30, 60}, {30, 65}}, Ids(1, 65)},
        {30, 0, {{30, 0}, {0, 30}}, Ids(1, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " -n " + std::to_string(c.lastCount));
        RecordingStore store(c.total);
        vorn_test::ComponentLocator local;
        vorn_test::FakeLocator remote;
        remote.Offer<qel::IEventStorer>(&store);
        QueryFilter filter;
        filter.lastCount = c.lastCount;
        const auto enumerator = CreateEventsEnumerator(&local, &remote, filter);
        result_t end = ozu::sOk;
        EXPECT_EQ(Drain(*enumerator, end), c.ids);
        // sFalse is the regular end of the listing and not a failure.
        EXPECT_EQ(end, ozu::sFalse);
        EXPECT_EQ(store.requests, c.requests);
        EXPECT_EQ(store.counts, 1);
    }
}

TEST(EventsEnumeratorTest, CountsOnceUntilReset) {
    RecordingStore store(40);
    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    remote.Offer<qel::IEventStorer>(&store);
    // Locals are destroyed in reverse order, so the enumerator goes before the store and the
    // locators it was given.
    const auto enumerator = CreateEventsEnumerator(&local, &remote, QueryFilter());
    std::uint32_t count = 0;
    // The total found here is reused by the first Next, which is why a single count is still
    // expected after the Reset below.
    ASSERT_EQ(enumerator->GetCount(count), ozu::sOk);
    EXPECT_EQ(count, 40u);
    Event event;
    ASSERT_EQ(enumerator->Next(event), ozu::sOk);
    EXPECT_EQ(event.id, 1);
    ASSERT_EQ(enumerator->Next(event), ozu::sOk);
    // Time for a listing that asked further ahead than the next page to show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(enumerator->Reset(), ozu::sOk);
    EXPECT_EQ(store.counts, 1);
    // The page after the one being read is asked for while it is read, once; Reset waits for it.
    using Request = RecordingStore::Request;
    // With 40 events the second page needs only the 10 rows that remain after the first 30. Reset
    // must not add a request of its own.
    EXPECT_EQ(store.requests, (std::vector<Request>{{30, 0}, {10, 30}}));
    // The store stands on the stack, so nothing may still refer to it from a listing in the
    // background.
    EXPECT_EQ(store.References(), 0u);
    ASSERT_EQ(enumerator->Next(event), ozu::sOk);
    EXPECT_EQ(event.id, 1);
    // The second count comes from the Next after Reset, not from Reset itself, and the listing
    // starts again at the first event.
    EXPECT_EQ(store.counts, 2);
}

// A failed count is kept: the listing does not turn into an empty one.
TEST(EventsEnumeratorTest, AFailedCountStaysFailed) {
    RecordingStore store(5);
    store.countResult = ozu::eAccessDenied;
    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    remote.Offer<qel::IEventStorer>(&store);
    const auto enumerator = CreateEventsEnumerator(&local, &remote, QueryFilter());
    Event event;
    EXPECT_EQ(enumerator->Next(event), ozu::eAccessDenied);
    // The second call has to report the same failure. If it took the total for zero instead, it
    // would return sFalse and look like an empty store.
    EXPECT_EQ(enumerator->Next(event), ozu::eAccessDenied);
    std::uint32_t count = 7;
    // GetCount reports the kept failure by throwing, while Next returns it as a code, so callers
    // have to be ready for both forms.
    try {
        enumerator->GetCount(count);
        ADD_FAILURE() << "counted";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
    }
    // The output keeps its earlier 7, and the store was neither counted again nor asked for a
    // page.
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(store.counts, 1);
    EXPECT_TRUE(store.requests.empty());

    // A failed page is the store's code; the events given so far stay given.
    RecordingStore failing(5);
    failing.listResult = ozu::eFail;
    vorn_test::FakeLocator other;
    other.Offer<qel::IEventStorer>(&failing);
    EXPECT_EQ(CreateEventsEnumerator(&local, &other, QueryFilter())->Next(event), ozu::eFail);
    // Also when the page that fails was asked for ahead.
    RecordingStore secondFails(65);
    // One request is answered and the next one fails. The failure of a page fetched ahead must
    // come out only after the 30 events before it have been delivered.
    secondFails.failAfter = 1;
    vorn_test::FakeLocator second;
    second.Offer<qel::IEventStorer>(&secondFails);
    result_t end = ozu::sOk;
    EXPECT_EQ(Drain(*CreateEventsEnumerator(&local, &second, QueryFilter()), end), Ids(1, 30));
    EXPECT_EQ(end, ozu::eFail);

    vorn_test::FakeLocator none;
    // With no storer offered by the remote locator the failure is an exception and not a code from
    // Next.
    EXPECT_THROW(CreateEventsEnumerator(&local, &none, QueryFilter())->Next(event),
                 ozu::CheckResultFailedException);
}

TEST(EventsEnumeratorTest, OpensAnExistingFileByItsAbsolutePath) {
    // The process id in the folder name keeps test processes that run at the same time apart.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("events_enumerator." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "sub");
    // The link is made without its target, so it exists as an entry while the file it names does
    // not.
    std::filesystem::create_symlink(folder / "missing.db", folder / "dangling.db");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The relative names below are resolved against the working directory, which belongs to the
    // whole process and is therefore restored at the end.
    std::filesystem::current_path(folder);
    RecordingStore store(1);
    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    remote.Offer<qel::IEventStorer>(&store);
    const auto enumerator = CreateEventsEnumerator(&local, &remote, QueryFilter());
    // The name with dots leads to the same missing file, so tidying up the path does not make it
    // acceptable. The empty name is refused as well, although the working directory exists.
    for (const char* refused : {"", "missing.db", "sub/../missing.db"}) {
        EXPECT_EQ(enumerator->OpenFile(qel::NativePath(refused)), ozu::eFail) << refused;
    }
    // A link is there even when what it names is not; the service then judges the file.
    ASSERT_EQ(enumerator->OpenFile(qel::NativePath("sub/./../dangling.db")), ozu::sOk);
    Event event;
    EXPECT_EQ(enumerator->Next(event), ozu::sOk);
    // The fake notes the path only for listings and not for counts, so the single entry stands for
    // one page request.
    EXPECT_EQ(store.files, std::vector<std::string>{(folder / "dangling.db").string()});
    // The process has to leave the folder before the folder is deleted, or its working directory
    // would no longer exist.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

}  // namespace
