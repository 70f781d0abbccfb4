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

// The requests for the pages after the first, made on a thread of its own one page ahead of the
// caller, so that the service reads the next page while this process writes the last one out, rather
// than each side waiting for the other in turn. The thread asks for the next page as soon as the
// caller has taken the one before it, without being woken for that when the caller already waits:
// one request at most is in flight or answered beyond the page the caller holds. The store is asked
// exactly what it would be asked a page later, in the same order, and the run ends with a page that
// is empty, failed or thrown. The owner's thread only: Start, Take and Cancel; the thread is made on
// the first Start and ends with the object.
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

    // Starts asking for `first` and the pages after it, `remaining` events at most in pages of
    // `pageSize`; false, with nothing started, when no thread can be had.
    bool Start(Fetch fetch, const QueryFilter& first, std::uint32_t remaining, std::uint32_t pageSize) {
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread(&PageAhead::Loop, this);
            } catch (const std::system_error&) {
                return false;
            }
        }
        m_fetch = std::move(fetch);
        m_run = Run{first, remaining, pageSize};
        m_running = true;
        lock.unlock();
        m_changed.notify_all();
        m_due = true;
        return true;
    }

    // Whether a page is due from the run: it has not yet given the page that ends it.
    bool Running() const noexcept { return m_due; }

    // The next page of the run: its result and events, or what its request threw, thrown here.
    result_t Take(ozu::types::vector_t<Event>& page) {
        std::unique_lock lock(m_mutex);
        m_callerWaits = true;
        m_changed.wait(lock, [this] { return m_answer.has_value(); });
        m_callerWaits = false;
        Answer answer = std::move(*m_answer);
        m_answer.reset();
        const bool wake = m_threadWaits;
        lock.unlock();
        if (wake) {
            m_changed.notify_all();
        }
        m_due = answer.continues;
        if (answer.error) {
            std::rethrow_exception(answer.error);
        }
        page.swap(answer.page);
        return answer.result;
    }

    // Ends the run, once the request in flight, if any, is answered; its pages are dropped.
    void Cancel() noexcept {
        std::unique_lock lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_running; });
        m_cancelled = false;
        m_answer.reset();
        m_due = false;
    }

private:
    struct Run {
        QueryFilter request;
        std::uint32_t remaining;
        std::uint32_t pageSize;
    };
    struct Answer {
        ozu::types::vector_t<Event> page;
        result_t result = ozu::eFail;
        std::exception_ptr error;
        bool continues = false;  // a page follows this one
    };

    void Loop() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return m_stopped || m_running; });
            if (m_stopped) {
                return;
            }
            Run run = std::move(*m_run);
            m_run.reset();
            const Fetch fetch = m_fetch;
            // The first request of a run is made even when the run is cancelled meanwhile, so that
            // what the store is asked does not depend on how soon this thread got to it.
            while (!m_stopped) {
                lock.unlock();
                Answer answer;
                try {
                    answer.result = fetch(run.request, answer.page);
                } catch (...) {
                    answer.error = std::current_exception();
                }
                const auto size = static_cast<std::uint32_t>(answer.page.size());
                answer.continues = !answer.error && OZU_SUCCEEDED(answer.result) && size != 0;
                lock.lock();
                // The caller holds the page before this one: this one waits until that is taken.
                m_threadWaits = true;
                m_changed.wait(lock, [this] { return m_stopped || m_cancelled || !m_answer.has_value(); });
                if (m_stopped || m_cancelled) {
                    m_threadWaits = false;
                    break;
                }
                const bool continues = answer.continues;
                m_answer = std::move(answer);
                if (m_callerWaits) {
                    m_changed.notify_all();
                } else {
                    // Nobody waits for it yet: the next is asked for once it is taken.
                    m_changed.wait(lock,
                                   [this] { return m_stopped || m_cancelled || !m_answer.has_value(); });
                }
                m_threadWaits = false;
                if (!continues || m_cancelled) {
                    break;
                }
                run.remaining -= std::min(run.remaining, size);
                run.request.offset += size;
                run.request.limit = std::min(run.pageSize, run.remaining);
            }
            m_running = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Fetch m_fetch;
    std::optional<Run> m_run;
    std::optional<Answer> m_answer;
    bool m_running = false;  // a run was started and its thread has not left it
    bool m_cancelled = false;
    bool m_stopped = false;
    bool m_callerWaits = false;
    bool m_threadWaits = false;
    bool m_due = false;  // the owner's: the run has pages to give
    std::thread m_thread;
};

class EventsEnumerator : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                         public ozu::object::Ifaces<IEventsEnumerator>,
                         public ozu::NonCopyable {
public:
    explicit EventsEnumerator(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
        OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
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
        OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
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
        OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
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
        OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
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
        if (m_ahead.Running()) {
            fetched = m_ahead.Take(m_page);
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
        // The pages after this one are asked for while it is read; without a thread for that, each
        // is asked for when due.
        if (!m_ahead.Running()) {
            m_ahead.Start([this](const QueryFilter& request,
                                 ozu::types::vector_t<Event>& page) { return Fetch(request, page); },
                          NextRequest(), m_remaining, m_pageSize);
        }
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
