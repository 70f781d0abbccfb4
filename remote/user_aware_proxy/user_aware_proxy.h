#pragma once

// qel::remote::UserAwareProxy: the service locator that one control connection sees. It answers only
// the interfaces the control channel serves, each with a role-checked member that answers to the
// peer's access record, and refuses every other id; nothing is passed on to the product locator. The
// connection callback creates one per connection, fills its access record once through Authorize and
// only then binds it, so lookups and role checks on any transport thread need no lock.

#include <cstdint>

#include "ozu/object/object.h"
#include "remote/proxies/anti_phishing_facade_control_proxy/anti_phishing_facade_control_proxy.h"
#include "remote/proxies/app_info_provider_proxy/app_info_provider_proxy.h"
#include "remote/proxies/application_categorizer_proxy/application_categorizer_proxy.h"
#include "remote/proxies/application_info_provider_proxy/application_info_provider_proxy.h"
#include "remote/proxies/backup_proxies/backup_configurator_proxy.h"
#include "remote/proxies/backup_proxies/backup_manager_proxy.h"
#include "remote/proxies/categories_manager_proxy/categories_manager_proxy.h"
#include "remote/proxies/certificate_manager_proxy/certificate_manager_proxy.h"
#include "remote/proxies/certificates_manager_proxy/certificates_manager_proxy.h"
#include "remote/proxies/device_list_provider_proxy/device_list_provider_proxy.h"
#include "remote/proxies/event_proxies/event_publisher_proxy.h"
#include "remote/proxies/event_proxies/event_storer_proxy.h"
#include "remote/proxies/event_proxies/remote_events_receiver_proxy.h"
#include "remote/proxies/event_proxies/remote_events_subscription_proxy.h"
#include "remote/proxies/firewall_state_proxy/firewall_state_proxy.h"
#include "remote/proxies/host_blocker_state_proxy/host_blocker_state_proxy.h"
#include "remote/proxies/inventory_info_provider_proxy/inventory_info_provider_proxy.h"
#include "remote/proxies/ixa_settings_proxies/ixa_proxy_settings_proxy.h"
#include "remote/proxies/ixa_settings_proxies/pcloud_mode_control_proxy.h"
#include "remote/proxies/ixa_settings_proxies/telvo_ports_proxy.h"
#include "remote/proxies/monitoring_agent_proxies/mdr_blob_manager_proxy.h"
#include "remote/proxies/monitoring_agent_proxies/monitoring_task_info_provider_proxy.h"
#include "remote/proxies/monitoring_agent_proxies/on_demand_task_info_provider_proxy.h"
#include "remote/proxies/monitoring_agent_proxies/product_settings_provider_proxy.h"
#include "remote/proxies/monitoring_agent_proxies/service_info_provider_proxy.h"
#include "remote/proxies/policy_proxies/policy_manager_proxy.h"
#include "remote/proxies/policy_proxies/policy_provider_proxy.h"
#include "remote/proxies/product_info_proxies/productinfo_provider_proxy.h"
#include "remote/proxies/product_info_proxies/productstate_provider_proxy.h"
#include "remote/proxies/quarantine_proxies/antimalware_remote_io_proxy.h"
#include "remote/proxies/quarantine_proxies/qb_storage_proxy.h"
#include "remote/proxies/response_proxy/response_proxy.h"
#include "remote/proxies/scan_proxies/safe_scan_control_proxy.h"
#include "remote/proxies/scan_proxies/scan_container_factory_proxy.h"
#include "remote/proxies/scan_proxies/scan_file_factory_proxy.h"
#include "remote/proxies/settings_proxies/app_settings_handler_proxy.h"
#include "remote/proxies/settings_proxies/container_settings_handler_proxy.h"
#include "remote/proxies/settings_proxies/net_settings_handler_proxy.h"
#include "remote/proxies/settings_proxies/product_settings_proxy.h"
#include "remote/proxies/task_manager_proxy/task_manager_proxy.h"
#include "remote/proxies/task_synchronizer_proxy/task_synchronizer_proxy.h"
#include "remote/proxies/threat_proxies/threats_info_provider_proxy.h"
#include "remote/proxies/threat_proxies/threats_manager_proxy.h"
#include "remote/proxies/update_proxies/patch_approver_proxy.h"
#include "remote/proxies/update_proxies/patch_info_provider_proxy.h"
#include "remote/proxies/update_proxies/product_update_state_provider_proxy.h"
#include "remote/proxies/update_proxies/traces_status_provider_proxy.h"
#include "remote/proxies/user_manager_proxy/user_manager_proxy.h"
#include "remote/proxies/webav_info_provider_proxy/webav_info_provider_proxy.h"
#include "remote/remote_auth/access_record.h"
#include "remote/remote_interfaces/carried_interfaces.h"
#include "remote/user_aware_proxy/contained_proxies.h"
#include "remote/userrole_provider/user_role_provider.h"

namespace qel::remote {

// The proxies a control connection is served through, built in this order. Adding a proxy is one entry
// here, with the include of its header above and its library among this folder's dependencies:
//     using ServedProxies = ContainedProxies<TaskManagerProxy, ..., ScanFileFactoryProxy>;
// Its interface must be one the control channel carries (remote_interfaces/carried_interfaces.h).
using ServedProxies =
    ContainedProxies<TaskManagerProxy, EventStorerProxy, EventPublisherProxy, RemoteEventsSubscriptionProxy,
                     RemoteEventsReceiverProxy, ResponseManagerProxy, UserRoleProvider,
                     // settings, policy, patches, update state, trace status, product information
                     AppSettingsHandlerProxy, NetSettingsHandlerProxy, ContainerSettingsHandlerProxy,
                     ProductSettingsProxy, PolicyManagerProxy, PolicyProviderProxy, PatchApproverProxy,
                     PatchInfoProviderProxy, ProductUpdateStateProviderProxy, TracesStatusProviderProxy,
                     ProductInfoProviderProxy, ProductstateProviderProxy,
                     // cloud-network and network-agent settings, monitoring agent
                     IxaProxySettingsProxy, PCloudModeControlProxy, TelvoPortsProxy, ServiceInfoProviderProxy,
                     MdrBlobManagerProxy, MonitoringTaskInfoProviderProxy, OnDemandTaskInfoProviderProxy,
                     ProductSettingsProviderProxy,
                     // The protection components.
                     UserManagerProxy, AppInfoProviderProxy, WebAvInfoProviderProxy,
                     AntiPhishingFacadeControlProxy, InventoryInfoProviderProxy, ApplicationInfoProviderProxy,
                     ApplicationCategorizerProxy, CategoriesManagerProxy, CertificateManagerProxy,
                     CertificatesManagerProxy, DeviceListProviderProxy, FirewallStateProxy,
                     HostBlockerStateProxy,
                     // the task synchronizer, threats, quarantine, backup and scans
                     TaskSynchronizerProxy, ThreatsInfoProviderProxy, ThreatsManagerProxy, QBStorageProxy,
                     AntimalwareRemoteIoProxy, BackupConfiguratorProxy, BackupManagerProxy,
                     SafeScanControlProxy, ScanContainerFactoryProxy, ScanFileFactoryProxy>;

static_assert(ServedProxies::ServeOnly(ozu::remoting::CarriedInterfaces{}),
              "a proxy serves an interface that the control channel does not carry");

class UserAwareProxy : public ozu::IServiceLocator,
                       public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                       ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit UserAwareProxy(ozu::IServiceLocator* locator);

    result_t FinalConstruct();
    void FinalRelease();

    // The served interface with one reference on this locator, or eNoInterface (traced) and null.
    // serviceKey is not looked at.
    result_t GetService(ozu::iid_t iid, std::uint32_t serviceKey, void** out) override;

    // The view that answers iid (this locator for 0 and IServiceLocator, else a proxy), or null.
    void* InternalQueryInterface(ozu::iid_t iid) noexcept;

    // Written once by the connection callback before the locator is bound.
    AccessRecord& GetAccessRecord() noexcept { return m_accessRecord; }

private:
    AccessRecord m_accessRecord;
    ServedProxies m_proxies;
};

}  // namespace qel::remote
