#pragma once
// The cloud-network client of this platform, for a machine that never reaches the cloud network: the
// product's switch answers from the application settings' UseIXA; the status provider tells each
// subscriber, when it subscribes and whenever the settings turn the cloud network on, that the network
// is unavailable, as long as the product is set to use it; the segment-discovery subscription keeps its
// subscribers and calls none; the statistics gate lets statistics through only while the product uses
// the cloud network; the collector keeps the last record binary serialized and the submitter the time
// of each submission, in files of the data tree. Any thread may call them.

#include <mutex>
#include <string>
#include <vector>

#include "install/install_paths.h"
#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/ixa/ixa_client.h"

namespace platform {

inline constexpr auto& kIxaStatisticsPath = qel::install::kIxaStatistics;
inline constexpr auto& kIxaSubmissionsPath = qel::install::kIxaSubmissions;

class IxaSwitch : public ozu::object::Ifaces<IQelIxaSwitch> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // locator gives the application settings; it is kept.
    explicit IxaSwitch(ozu::IServiceLocator* locator) : m_locator(locator) {}

    // sOk for UseIXA Basic or Extended, sFalse for No, the failure to read the settings.
    result_t IsIxaInUse() override;

private:
    ozu::objptr_t<ozu::IServiceLocator> m_locator;
};

class IxaStatusProvider : public ozu::object::Ifaces<ixa::IIxaStatusProvider, qel::IEventsReceiver> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // locator gives the switch and the event bus; it is kept.
    explicit IxaStatusProvider(ozu::IServiceLocator* locator) : m_locator(locator) {}

    // Never available.
    result_t GetIxaStatus(bool& available) override;
    // While there are subscribers the provider follows ApplicationSettingsChanged on the event bus.
    result_t Subscribe(ixa::IIxaStatusEvent* subscriber) override;
    // eNotFound for one that is not subscribed.
    result_t Unsubscribe(ixa::IIxaStatusEvent* subscriber) override;

    result_t OnMessageReceive(const qel::Event& event) override;
    result_t GetReceiverName(ozu::types::string16_t& name) override;

private:
    bool InUse();

    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    std::mutex m_mutex;
    std::vector<ozu::objptr_t<ixa::IIxaStatusEvent>> m_subscribers;
    ozu::objptr_t<qel::IEventsSubscription> m_events;  // while there are subscribers
    bool m_inUse = false;                              // at the last look
};

class DiscoverySubscription : public ozu::object::Ifaces<ixa::IDiscoveryEventSubscription> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t Subscribe(ixa::IDiscoveryEvent* subscriber) override;
    // eNotFound for one that is not subscribed.
    result_t Unsubscribe(ixa::IDiscoveryEvent* subscriber) override;

private:
    std::mutex m_mutex;
    std::vector<ozu::objptr_t<ixa::IDiscoveryEvent>> m_subscribers;
};

class StatisticsGate : public ozu::object::Ifaces<ixa::IStatisticsGate> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit StatisticsGate(ozu::IServiceLocator* locator) : m_locator(locator) {}

    // sOk while the switch reports use, sFalse otherwise.
    result_t IsStatisticsAllowed(const ozu::types::string16_t& id) override;

private:
    ozu::objptr_t<ozu::IServiceLocator> m_locator;
};

class StatisticsSink : public ozu::object::Ifaces<ixa::IStatisticsCollector, ixa::IStatisticsSubmitter> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // locator gives the binary serializer and the allocator.
    StatisticsSink(ozu::IServiceLocator* locator, std::string statisticsPath, std::string submissionsPath);

    // Removes the kept record.
    result_t Clear(const ozu::types::string16_t& id) override;
    // Keeps the record, serialized, in place of the last one: the serializer's or the file's failure.
    result_t Put(const ozu::anydescrptr_t& record, const ozu::types::string16_t& id) override;
    // Appends "<seconds since 1970> <id>" to the submissions file; eNotFound without a kept record.
    result_t Submit(const ozu::types::string16_t& id) override;

private:
    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    const std::string m_statisticsPath;
    const std::string m_submissionsPath;
    std::mutex m_mutex;
};

// Creates the client over locator and registers it in root as its interfaces.
result_t AddIxaClient(RootLocator& root, ozu::IServiceLocator* locator,
                      std::string statisticsPath = kIxaStatisticsPath.c_str(),
                      std::string submissionsPath = kIxaSubmissionsPath.c_str());

}  // namespace platform
