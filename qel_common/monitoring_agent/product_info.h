#pragma once

// What the monitoring agent reads of the product: the service's settings, its monitoring and on-demand
// tasks, and its settings groups. Each information text is settings text (section headers and
// name=value lines, qel_common/settings_tools/settings_text.h) in UTF-8 with every password shown as
// "***". Found through the service locator; implementations accept calls from any thread and report
// failures through result codes only.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace mdr::agent::product_info {

// The fields an information text is limited to: setting names as the text writes them ("Name",
// "Section.Name"), a section's name for the whole section; no name asks for every field. A name the
// text does not have gives eNotFound and no text.
struct FieldFilter {
    ozu::types::vector_t<ozu::types::string8_t> fields;
};

using NameList = ozu::types::vector_t<ozu::types::string16_t>;

class IServiceInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x9CB6270D);

    // The settings of service serviceId: 0 is the protection service, whose settings are the
    // application settings; eNotFound for any other id.
    virtual result_t GetServiceSettings(std::uint32_t serviceId, const FieldFilter& filter,
                                        ozu::types::string8_t& text) = 0;

protected:
    ~IServiceInfoProvider() = default;
};

class IMonitoringTaskInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x30DEB12E);

    virtual result_t GetMonitoringTaskNames(NameList& names) = 0;
    // eNotFound for a name that is not a monitoring task.
    virtual result_t GetMonitoringTaskInfo(const ozu::types::string16_t& task, const FieldFilter& filter,
                                           ozu::types::string8_t& text) = 0;

protected:
    ~IMonitoringTaskInfoProvider() = default;
};

class IOnDemandTaskInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x32354CA1);

    // The types of the on-demand tasks that can be created.
    virtual result_t GetOnDemandTaskTypes(NameList& types) = 0;
    // The tasks of one of those types; eNotFound for any other type.
    virtual result_t GetOnDemandTaskNames(const ozu::types::string16_t& type, NameList& names) = 0;
    // The settings of an on-demand task; eNotFound for a name that is not one.
    virtual result_t GetOnDemandTaskInfo(const ozu::types::string16_t& task, const FieldFilter& filter,
                                         ozu::types::string8_t& text) = 0;

protected:
    ~IOnDemandTaskInfoProvider() = default;
};

class IProductSettingsProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xBC3858D9);

    // 0 while a policy is in force, sFalse while none is.
    virtual result_t IsProductUnderPolicy() = 0;
    virtual result_t GetProductSettingsGroupNames(NameList& groups) = 0;
    // eNotFound for a name that is not one of the groups.
    virtual result_t GetProductSettingsGroup(const ozu::types::string16_t& group, const FieldFilter& filter,
                                             ozu::types::string8_t& text) = 0;

protected:
    ~IProductSettingsProvider() = default;
};

}  // namespace mdr::agent::product_info
