#pragma once

// Every interface the control channel carries, and their hand-over to the transport. Declaring a new
// remote interface: its method list in a header of this folder, and its name here.

#include "ozu/rtl/object.h"
#include "qel_common/transport/framework_interfaces.h"
#include "remote/remote_interfaces/backup_interfaces.h"
#include "remote/remote_interfaces/event_interfaces.h"
#include "remote/remote_interfaces/ixa_settings_interfaces.h"
#include "remote/remote_interfaces/monitoring_agent_interfaces.h"
#include "remote/remote_interfaces/policy_interfaces.h"
#include "remote/remote_interfaces/product_info_interfaces.h"
#include "remote/remote_interfaces/protection_interfaces.h"
#include "remote/remote_interfaces/response_interfaces.h"
#include "remote/remote_interfaces/scan_interfaces.h"
#include "remote/remote_interfaces/settings_interfaces.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"
#include "remote/remote_interfaces/threat_interfaces.h"
#include "remote/remote_interfaces/user_role_interfaces.h"

namespace ozu::remoting {

using CarriedInterfaces = InterfaceList<
    ozu::IObject, ozu::IServiceLocator, qel::IQelTaskManager, qel::IRemoteEventsSubscription,
    qel::IRemoteEventsReceiver, qel::IEventStorer, qel::IEventPublisher, qel::IResponseManager,
    qel::IUserRoleProvider,
    // settings, policy, patches, update state, trace status, product information
    qel::IAppSettingsHandler, qel::INetSettingsHandler, qel::IContainerSettingsHandler, qel::IProductSettings,
    qel::IPolicyManager, qel::IPolicyProvider, qel::IPatchApprover, qel::IPatchInfoProvider,
    qel::IProductUpdateStateProvider, qel::ITracesStatusProvider, qel::IProductInfoProvider,
    qel::IProductstateProvider,
    // cloud-network and network-agent settings, monitoring agent
    qel::IIxaProxySettings, qel::IPCloudModeControl, qel::ITelvoPorts, qel::IMdrBlobManager,
    mdr::agent::product_info::IServiceInfoProvider, mdr::agent::product_info::IMonitoringTaskInfoProvider,
    mdr::agent::product_info::IOnDemandTaskInfoProvider, mdr::agent::product_info::IProductSettingsProvider,
    // The protection components.
    qel::IQelUserManager, qel::IAppInfoProvider, qel::IWebAvInfoProvider, qel::IQelAntiPhishingFacadeControl,
    qel::IInventoryInfoProvider, app_ctrl::facade::product::ui::IApplicationInfoProvider,
    app_ctrl::facade::product::ui::IApplicationCategorizer, qel::ICategoriesManager,
    qel::root_certificates::ICertificateManager, qel::ICertificatesManager, qel::IDeviceListProvider,
    qel::firewall::IFirewallState, qel::host_blocker::IHostBlockerState,
    // the task synchronizer, threats, quarantine, backup and scans, with the objects they give
    qel::ITaskSynchronizer, qel::IQelThreatsInfoProvider, threats::IManager, threats::ICollection,
    threats::IQbStorage, antimalware::IRemoteIo, qel::IQelBackupConfigurator, qel::IQelBackupManager,
    qel::IQelSafeScanControl, qel::IQelScanContainerFactory, qel::IQelScanFileFactory, qel::IQelTask>;

}  // namespace ozu::remoting

namespace qel::remote {

// Makes the transport in locator (its ozu::remoting::ICarriedInterfaces) carry every interface of
// CarriedInterfaces. Called before the first server or connection; calling it again changes nothing.
// The locator's failure when it has no transport.
result_t CarryInterfaces(ozu::IServiceLocator* locator);

}  // namespace qel::remote
