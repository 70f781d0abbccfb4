/*
 * Reports whether the product is set to use the cloud network, passes a change of that setting on
 * to subscribers and keeps statistics in local files. IxaSwitch reads the settings afresh on each
 * call; the status provider and the statistics gate look the switch up through the locator instead
 * of reading settings themselves. The provider holds one event-bus subscription for all its
 * subscribers and compares each event with the state it saw last. Submit depends on the record
 * file that Put writes. AddIxaClient creates and registers the objects. Subscribers are called
 * only after the provider's mutex is released.
 */
#include "platform/ixa_client/ixa_client.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <utility>

#include "ozu/containers/allocator.h"
#include "ozu/streams/binary_serializer.h"
#include "ozu/text/convert.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/tools/product_files/product_files.h"

namespace platform {
namespace {

// Takes subscriber into list once: eAlreadyExists when it is there.
template <class I>
result_t Add(std::vector<ozu::objptr_t<I>>& list, I* subscriber) {
    // Null is refused here, so the lists never hold one and the callers can use their entries
    // unchecked. Identity is the interface pointer. The helpers do no locking; the caller holds
    // the mutex of the list.
    if (subscriber == nullptr) {
        return ozu::eInvalidArgument;
    }
    if (std::find(list.begin(), list.end(), subscriber) != list.end()) {
        return ozu::eAlreadyExists;
    }
    list.emplace_back(subscriber);
    return ozu::sOk;
}

template <class I>
result_t Remove(std::vector<ozu::objptr_t<I>>& list, I* subscriber) {
    const auto found = std::find(list.begin(), list.end(), subscriber);
    if (found == list.end()) {
        return ozu::eNotFound;
    }
    list.erase(found);
    return ozu::sOk;
}

}  // namespace

result_t IxaSwitch::IsIxaInUse() {
    ozu::objptr_t<qel::INonRemoteAppSettingsProvider> provider;
    result_t result = ozu::GetInterface(m_locator, provider.Ref());
    if (OZU_FAILED(result)) {
        return result;
    }
    qel::settings::AppSettings settings;
    result = provider->GetShadowedAppSettings(settings);
    if (OZU_FAILED(result)) {
        return result;
    }
    // Every value but No counts as use. Callers compare the result with sOk instead of testing for
    // failure, so that both sFalse and a failed read count as not in use.
    return settings.useIXA == qel::types::IxaUsage::No ? ozu::sFalse : ozu::sOk;
}

result_t IxaStatusProvider::GetIxaStatus(bool& available) {
    // The call succeeds although the network is unavailable: the result says that the question was
    // answered, available carries the answer.
    available = false;
    return ozu::sOk;
}

// Called with m_mutex held. A missing switch or unreadable settings give false, the same as a
// setting of No.
bool IxaStatusProvider::InUse() {
    ozu::objptr_t<IQelIxaSwitch> ixaSwitch;
    return OZU_SUCCEEDED(ozu::GetInterface(m_locator, ixaSwitch.Ref())) &&
           ixaSwitch->IsIxaInUse() == ozu::sOk;
}

result_t IxaStatusProvider::Subscribe(ixa::IIxaStatusEvent* subscriber) {
    {
        std::lock_guard lock(m_mutex);
        const result_t result = Add(m_subscribers, subscriber);
        if (OZU_FAILED(result)) {
            return result;
        }
        // The first subscriber brings the event subscription with it. If the bus is missing or
        // refuses, m_events stays empty, the caller is still subscribed, and the next Subscribe
        // tries again.
        if (!m_events && OZU_SUCCEEDED(ozu::GetInterface(m_locator, m_events.Ref()))) {
            qel::EventFilter filter;
            filter.AddEventType(qel::types::EventName::ApplicationSettingsChanged, true);
            if (OZU_FAILED(m_events->Subscribe(this, filter))) {
                m_events.reset();
            }
        }
        // The state seen here is what the next settings event is compared with. When the network
        // is not in use the new subscriber gets no call now.
        m_inUse = InUse();
        if (!m_inUse) {
            return ozu::sOk;
        }
    }
    (void)subscriber->IxaAvailable(false);
    return ozu::sOk;
}

result_t IxaStatusProvider::Unsubscribe(ixa::IIxaStatusEvent* subscriber) {
    // Takes the bus pointer out of the locked block, so that the bus is called without m_mutex,
    // which OnMessageReceive needs for a delivery that runs at the same time.
    ozu::objptr_t<qel::IEventsSubscription> events;
    {
        std::lock_guard lock(m_mutex);
        const result_t result = Remove(m_subscribers, subscriber);
        if (OZU_FAILED(result)) {
            return result;
        }
        if (m_subscribers.empty()) {
            events = std::move(m_events);
        }
    }
    if (events) {
        (void)events->Unsubscribe(this);
    }
    return ozu::sOk;
}

result_t IxaStatusProvider::OnMessageReceive(const qel::Event&) {
    // The event's content is not used; the switch is asked again. The copied pointers keep the
    // subscribers alive for the calls after the lock, so one that unsubscribes in between may
    // still get this call. For the settings No, Basic, Extended, No, Basic in turn, subscribers
    // are told at each Basic, but not at Extended or No.
    std::vector<ozu::objptr_t<ixa::IIxaStatusEvent>> told;
    {
        std::lock_guard lock(m_mutex);
        const bool inUse = InUse();
        // Only the turn to use is news: the network stays as unavailable as it was.
        if (inUse && !m_inUse) {
            told = m_subscribers;
        }
        m_inUse = inUse;
    }
    for (const auto& subscriber : told) {
        (void)subscriber->IxaAvailable(false);
    }
    return ozu::sOk;
}

result_t IxaStatusProvider::GetReceiverName(ozu::types::string16_t& name) {
    name = u"IxaStatusProvider";
    return ozu::sOk;
}

// Null gives eInvalidArgument and a second subscription of the same pointer eAlreadyExists.
result_t DiscoverySubscription::Subscribe(ixa::IDiscoveryEvent* subscriber) {
    std::lock_guard lock(m_mutex);
    return Add(m_subscribers, subscriber);
}

result_t DiscoverySubscription::Unsubscribe(ixa::IDiscoveryEvent* subscriber) {
    std::lock_guard lock(m_mutex);
    return Remove(m_subscribers, subscriber);
}

// The id plays no part in the answer. A missing switch or a failure to read the settings also
// comes out as sFalse, so the caller cannot tell an error from a setting of No.
result_t StatisticsGate::IsStatisticsAllowed(const ozu::types::string16_t&) {
    ozu::objptr_t<IQelIxaSwitch> ixaSwitch;
    if (OZU_FAILED(ozu::GetInterface(m_locator, ixaSwitch.Ref()))) {
        return ozu::sFalse;
    }
    return ixaSwitch->IsIxaInUse() == ozu::sOk ? ozu::sOk : ozu::sFalse;
}

// Both paths are strings, so swapping them compiles: the record comes first, the submissions
// second.
StatisticsSink::StatisticsSink(ozu::IServiceLocator* locator, std::string statisticsPath,
                               std::string submissionsPath)
    : m_locator(locator),
      m_statisticsPath(std::move(statisticsPath)),
      m_submissionsPath(std::move(submissionsPath)) {}

result_t StatisticsSink::Clear(const ozu::types::string16_t&) {
    std::lock_guard lock(m_mutex);
    // A record that is already gone counts as cleared. The submissions file is left alone.
    return ::unlink(m_statisticsPath.c_str()) == 0 || errno == ENOENT ? ozu::sOk
                                                                      : ozu::ResultFromErrno(errno);
}

result_t StatisticsSink::Put(const ozu::anydescrptr_t& record, const ozu::types::string16_t&) {
    ozu::objptr_t<ozu::IBinarySerializer> serializer;
    ozu::objptr_t<ozu::IAllocator> allocator;
    result_t result = ozu::GetInterface(m_locator, serializer.Ref());
    if (OZU_SUCCEEDED(result)) {
        result = ozu::GetInterface(m_locator, allocator.Ref());
    }
    if (OZU_FAILED(result)) {
        return result;
    }
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    result = serializer->Serialize(record, allocator.get(), &bytes, &length, 0);
    if (OZU_FAILED(result)) {
        return result;
    }
    const std::string_view content(reinterpret_cast<const char*>(bytes), length);
    {
        // Only the write is locked, since the serialized bytes belong to this call. The result is
        // kept instead of returned at once, because the buffer has to go back to the allocator it
        // came from whether or not the write succeeded; content must not be used after that.
        std::lock_guard lock(m_mutex);
        result = qel::tools::WriteProductFile(m_statisticsPath.c_str(), content, {.created = 0600});
    }
    allocator->Free(bytes);
    return result;
}

result_t StatisticsSink::Submit(const ozu::types::string16_t& id) {
    std::lock_guard lock(m_mutex);
    // Only the existence of the record counts; its content is not read here.
    if (::access(m_statisticsPath.c_str(), F_OK) != 0) {
        return ozu::eNotFound;
    }
    std::string submissions;
    const result_t read = qel::tools::ReadProductFile(m_submissionsPath.c_str(), submissions);
    // A missing submissions file is the normal first case and leaves the text to start empty.
    // Other read failures end the call before the write, which would otherwise replace the earlier
    // lines.
    if (OZU_FAILED(read) && read != ozu::eFileNotFound) {
        return read;
    }
    // The whole file is read, extended by one line and written back, for example "1000 abc" for
    // the id abc at second 1000. The lock is held throughout so that two submissions through this
    // object cannot lose a line.
    submissions += std::to_string(std::time(nullptr)) + " " + ozu::text::Utf16ToUtf8<std::string>(id) + "\n";
    return qel::tools::WriteProductFile(m_submissionsPath.c_str(), submissions, {.created = 0600});
}

result_t AddIxaClient(RootLocator& root, ozu::IServiceLocator* locator, std::string statisticsPath,
                      std::string submissionsPath) {
    // Each step runs only if the ones before it succeeded. The first failure is returned, and
    // interfaces registered by then are not withdrawn here.
    result_t result = root.Add<IQelIxaSwitch>([&](IQelIxaSwitch** out) {
        *out = new ozu::Object<IxaSwitch, ozu::SimpleObjectFactory>(locator);
        return ozu::sOk;
    });
    if (OZU_SUCCEEDED(result)) {
        const ozu::objptr_t<IxaStatusProvider> provider(
            new ozu::Object<IxaStatusProvider, ozu::SimpleObjectFactory>(locator), false);
        result =
            root.RegisterAs<ixa::IIxaStatusProvider>(static_cast<ixa::IIxaStatusProvider*>(provider.get()));
    }
    if (OZU_SUCCEEDED(result)) {
        result = root.Add<ixa::IDiscoveryEventSubscription>([](ixa::IDiscoveryEventSubscription** out) {
            *out = new ozu::Object<DiscoverySubscription, ozu::SimpleObjectFactory>();
            return ozu::sOk;
        });
    }
    if (OZU_SUCCEEDED(result)) {
        result = root.Add<ixa::IStatisticsGate>([&](ixa::IStatisticsGate** out) {
            *out = new ozu::Object<StatisticsGate, ozu::SimpleObjectFactory>(locator);
            return ozu::sOk;
        });
    }
    if (OZU_SUCCEEDED(result)) {
        // One object serves both interfaces, so that Put, Clear and Submit share the same paths
        // and the same mutex. The cast picks one of its two interface bases for the registration.
        const ozu::objptr_t<StatisticsSink> sink(
            new ozu::Object<StatisticsSink, ozu::SimpleObjectFactory>(locator, std::move(statisticsPath),
                                                                      std::move(submissionsPath)),
            false);
        result = root.RegisterAs<ixa::IStatisticsCollector, ixa::IStatisticsSubmitter>(
            static_cast<ixa::IStatisticsCollector*>(sink.get()));
    }
    return result;
}

}  // namespace platform
