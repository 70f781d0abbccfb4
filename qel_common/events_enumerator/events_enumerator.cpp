#include "qel_common/events_enumerator/events_enumerator.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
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
        QueryFilter request = m_filter;
        request.limit = std::min(m_pageSize, m_remaining);
        request.offset = m_nextOffset;
        m_page.clear();
        m_pageIndex = 0;
        const result_t fetched =
            m_database.empty() ? m_storer->GetOwnEventsList(request, m_page, kNoCredentials)
                               : m_storer->GetEventsListFromFile(request, m_database, m_page, kNoCredentials);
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
        return ozu::sOk;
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
