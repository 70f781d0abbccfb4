#include "qel_common/events_enumerator/events_enumerator.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/trace/trace.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/tools/absolute_path/absolute_path.h"
#include "qel_common/tools/long_path/long_path.h"
#include "qel_common/types/user_cred.h"

namespace qel::tools {

namespace {

// The request for the next page, made on a thread of its own while the caller takes in the page it
// has, so that the service reads the next page while this process writes the last one out, rather
// than each side waiting for the other in turn. One request at most is in flight; the store is asked
// exactly what it would be asked a page later, in the same order. The owner's thread only: Ask, Wait
// and Cancel; the thread is made on the first Ask and ends with the object.
class PageAhead {
public:
    using Fetch = std::function<result_t(const QueryFilter&, ozu::types::vector_t<Event>&)>;

    PageAhead() = default;
    PageAhead(const PageAhead&) = delete;
    PageAhead& operator=(const PageAhead&) = delete;
    ~PageAhead() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // Starts fetch(request) on the thread; false, with nothing started, when no thread can be had.
    bool Ask(Fetch fetch, const QueryFilter& request) {
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread(&PageAhead::Loop, this);
            } catch (const std::system_error&) {
                return false;
            }
        }
        m_fetch = std::move(fetch);
        m_request = request;
        m_answered = false;
        m_asked = true;
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

    bool Asked() const noexcept { return m_asked; }

    // The answer of the request asked: its result and page, or what it threw, thrown here.
    result_t Wait(ozu::types::vector_t<Event>& page) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_answered; });
        m_asked = false;
        if (m_error) {
            std::rethrow_exception(std::exchange(m_error, nullptr));
        }
        page.swap(m_page);
        m_page.clear();
        return m_result;
    }

    // Waits for the request asked, if any, and drops its answer.
    void Cancel() noexcept {
        if (m_asked) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_answered; });
            m_asked = false;
            m_error = nullptr;
            m_page.clear();
        }
    }

private:
    void Loop() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return m_stopped || m_request.has_value(); });
            if (m_stopped) {
                return;
            }
            const QueryFilter request = std::move(*m_request);
            m_request.reset();
            const Fetch fetch = std::move(m_fetch);
            lock.unlock();
            ozu::types::vector_t<Event> page;
            result_t result = ozu::eFail;
            std::exception_ptr error;
            try {
                result = fetch(request, page);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_page.swap(page);
            m_result = result;
            m_error = error;
            m_answered = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Fetch m_fetch;
    std::optional<QueryFilter> m_request;
    ozu::types::vector_t<Event> m_page;
    result_t m_result = ozu::sOk;
    std::exception_ptr m_error;
    bool m_answered = false;
    bool m_stopped = false;
    bool m_asked = false;  // the owner's: a request was asked and its answer not yet taken
    std::thread m_thread;
};

class EventsEnumerator : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                         public ozu::object::Ifaces<IEventsEnumerator>,
                         public ozu::NonCopyable {
public:
    explicit EventsEnumerator(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    }

    result_t FinalConstruct() {
        m_pageSize = 30;
        return ozu::sOk;
    }

    void Start(ozu::IServiceLocator* remote, const QueryFilter& filter) {
        m_remote = remote;
        m_filter = filter;
    }

    result_t OpenFile(const NativePath& path) override {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
        std::string absolute(path.data(), path.size());
        struct stat status {};
        if (OZU_FAILED(GetAbsolutePath(absolute)) || LStat(absolute, status) != 0) {
            return ozu::eFail;
        }
        // A page asked for ahead was asked of the file before.
        m_ahead.Cancel();
        m_database = NativePath(absolute.data(), absolute.size());
        return ozu::sOk;
    }

    result_t Next(Event& event) override {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
        if (m_pageIndex == m_page.size()) {
            if (const result_t loaded = LoadPage(); loaded != ozu::sOk) {
                return loaded;
            }
        }
        event = std::move(m_page[m_pageIndex]);
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Returning event id[" << m_pageIndex << "]: " << event.id);
        ++m_pageIndex;
        return ozu::sOk;
    }

    result_t Reset() override {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
        m_ahead.Cancel();
        m_page.clear();
        m_pageIndex = 0;
        m_nextOffset = 0;
        m_storer.reset();
        m_counted = ozu::sOk;
        return ozu::sOk;
    }

    result_t GetCount(std::uint32_t& count) override {
        if (!m_storer) {
            OZU_CHECK_RESULT(LoadPage(), "Failed to load events");
        }
        // A failed count stays failed until Reset.
        OZU_CHECK_RESULT(m_counted, "Failed to load events");
        count = m_total;
        return ozu::sOk;
    }

private:
    // sOk with a page of events, sFalse when none is left, or the store's failure.
    result_t LoadPage() {
        if (!m_storer) {
            OZU_CHECK_RESULT(ozu::GetInterface(m_remote, m_storer.Ref()), "Cannot get IEventStorer");
            m_counted = m_database.empty()
                            ? m_storer->GetOwnEventsCount(m_filter, m_total, kNoCredentials)
                            : m_storer->GetEventsCountFromFile(m_filter, m_database, m_total, kNoCredentials);
            if (OZU_FAILED(m_counted)) {
                TraceStoreFailure();
                return m_counted;
            }
            const std::uint32_t last = m_filter.lastCount;
            m_remaining = last != 0 ? last : m_total;
            if (last != 0) {
                m_nextOffset = last < m_total ? m_total - last : 0;
            }
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Found " << m_total << " events");
        }
        if (OZU_FAILED(m_counted)) {
            return m_counted;
        }
        result_t fetched = ozu::sOk;
        if (m_ahead.Asked()) {
            fetched = m_ahead.Wait(m_page);
        } else {
            m_page.clear();
            fetched = Fetch(NextRequest(), m_page);
        }
        m_pageIndex = 0;
        if (OZU_FAILED(fetched)) {
            TraceStoreFailure();
            OZU_TRACE(GetTracer(), ozu::eTraceError, "Failed to load events count");
            return fetched;
        }
        OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                  "Loaded " << m_page.size() << " events"
                            << " limit: " << m_remaining << " lastOffset: " << m_nextOffset);
        if (m_page.empty()) {
            return ozu::sFalse;
        }
        const auto size = static_cast<std::uint32_t>(m_page.size());
        m_remaining -= std::min(m_remaining, size);
        m_nextOffset += size;
        // The page after this one is asked for now; without a thread for it, it is asked when due.
        m_ahead.Ask([this](const QueryFilter& request,
                           ozu::types::vector_t<Event>& page) { return Fetch(request, page); },
                    NextRequest());
        return ozu::sOk;
    }

    // The page that follows the events given so far.
    QueryFilter NextRequest() const {
        QueryFilter request = m_filter;
        request.limit = std::min(m_pageSize, m_remaining);
        request.offset = m_nextOffset;
        return request;
    }

    // One page from the store; on any thread, one at a time.
    result_t Fetch(const QueryFilter& request, ozu::types::vector_t<Event>& page) const {
        return m_database.empty()
                   ? m_storer->GetOwnEventsList(request, page, kNoCredentials)
                   : m_storer->GetEventsListFromFile(request, m_database, page, kNoCredentials);
    }

    void TraceStoreFailure() const {
        if (m_database.empty()) {
            OZU_TRACE(GetTracer(), ozu::eTraceError, "Failed to obtain product events");
        } else {
            OZU_TRACE(GetTracer(), ozu::eTraceError, "Failed to read events from file " << m_database.view());
        }
    }

    // The service takes the connection's own credentials.
    const ozu::optional_t<UserCred> kNoCredentials;
    ozu::IServiceLocator* m_remote = nullptr;
    QueryFilter m_filter;
    NativePath m_database;
    ozu::types::vector_t<Event> m_page;
    ozu::objptr_t<IEventStorer> m_storer;
    result_t m_counted = ozu::sOk;
    std::uint32_t m_nextOffset = 0;
    std::size_t m_pageIndex = 0;
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_remaining = 0;
    std::uint32_t m_total = 0;
    // Last, so that it ends, and its request with it, before the members its thread reads.
    PageAhead m_ahead;
};

}  // namespace

ozu::objptr_t<IEventsEnumerator> CreateEventsEnumerator(ozu::IServiceLocator* local,
                                                        ozu::IServiceLocator* remote,
                                                        const QueryFilter& filter) {
    ozu::objptr_t<EventsEnumerator> enumerator;
    OZU_CHECK_RESULT(ozu::CreateInstance(local, enumerator.Ref()));
    enumerator->Start(remote, filter);
    return ozu::objptr_t<IEventsEnumerator>(std::move(enumerator));
}

}  // namespace qel::tools
