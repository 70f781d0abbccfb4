#pragma once
// What the platform tells the monitoring agent about the product, read from the product itself on
// every call through the locator the component is made with: the service's settings and the settings
// groups from the settings handlers, the on-demand tasks from the task manager, whether a policy is in
// force from the policy manager. No monitoring agent runs on these machines, so there is no monitoring
// task. Texts are the settings text of the record asked for, limited to the fields the filter names,
// with every password shown as "***". Nothing is kept; any thread may call it.

#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/monitoring_agent/product_info.h"

namespace platform {

class AgentInformation : public ozu::object::Ifaces<mdr::agent::product_info::IServiceInfoProvider,
                                                    mdr::agent::product_info::IMonitoringTaskInfoProvider,
                                                    mdr::agent::product_info::IOnDemandTaskInfoProvider,
                                                    mdr::agent::product_info::IProductSettingsProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    using FieldFilter = mdr::agent::product_info::FieldFilter;
    using NameList = mdr::agent::product_info::NameList;

    // locator gives the settings handlers, the task manager and the policy manager; it is kept.
    explicit AgentInformation(ozu::IServiceLocator* locator);

    // The application settings for service 0.
    result_t GetServiceSettings(std::uint32_t serviceId, const FieldFilter& filter,
                                ozu::types::string8_t& text) override;

    // No names; eNotFound for every name.
    result_t GetMonitoringTaskNames(NameList& names) override;
    result_t GetMonitoringTaskInfo(const ozu::types::string16_t& task, const FieldFilter& filter,
                                   ozu::types::string8_t& text) override;

    // The task types that run once and may be created; a task's information is its settings.
    result_t GetOnDemandTaskTypes(NameList& types) override;
    result_t GetOnDemandTaskNames(const ozu::types::string16_t& type, NameList& names) override;
    result_t GetOnDemandTaskInfo(const ozu::types::string16_t& task, const FieldFilter& filter,
                                 ozu::types::string8_t& text) override;

    // The policy manager's IsPolicyProvided.
    result_t IsProductUnderPolicy() override;
    // "AppSettings", "NetSettings" and "ContainerSettings", read from their handlers.
    result_t GetProductSettingsGroupNames(NameList& groups) override;
    result_t GetProductSettingsGroup(const ozu::types::string16_t& group, const FieldFilter& filter,
                                     ozu::types::string8_t& text) override;

private:
    ozu::objptr_t<ozu::IServiceLocator> m_locator;
};

// Creates the component over locator and registers it in root as its four interfaces.
result_t AddAgentInformation(RootLocator& root, ozu::IServiceLocator* locator);

}  // namespace platform
