/*
 * Lets a client install or remove a blob and read product information as text. Tasks and settings
 * groups are read in steps: one call fills a NameList, then a name goes with a FieldFilter into
 * another call that fills a string. Services are asked for by number instead, and their interface
 * has no call that lists the numbers.
 */
#pragma once

// The monitoring agent's interfaces on the control channel: the blob manager and the product
// information, with the field filter they carry.

#include <tuple>

#include "qel_common/monitoring_agent/mdr_blob_manager.h"
#include "qel_common/monitoring_agent/product_info.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"

template <>
struct ozu::remoting::WireFields<mdr::agent::product_info::FieldFilter> {
    // A single member still goes into a tuple, so that one-member records have the same form as
    // larger ones.
    static constexpr auto kFields = std::tuple{&mdr::agent::product_info::FieldFilter::fields};
};

// Both calls take an initiator, so the caller has to supply one for the removal too, where there
// is no blob to pass.
#define QEL_MDR_BLOB_MANAGER_METHODS(M)                                                               \
    M(InstallBlob, (const ozu::types::const_blob_range_t& blob, const qel::InitiatorInfo& initiator), \
      (blob, initiator))                                                                              \
    M(UninstallBlob, (const qel::InitiatorInfo& initiator), (initiator))
OZU_REMOTE_INTERFACE(qel::IMdrBlobManager, QEL_MDR_BLOB_MANAGER_METHODS);

#define QEL_SERVICE_INFO_PROVIDER_METHODS(M)                                         \
    M(GetServiceSettings,                                                            \
      (std::uint32_t serviceId, const mdr::agent::product_info::FieldFilter& filter, \
       ozu::types::string8_t& text),                                                 \
      (serviceId, filter, text))
OZU_REMOTE_INTERFACE(mdr::agent::product_info::IServiceInfoProvider, QEL_SERVICE_INFO_PROVIDER_METHODS);

#define QEL_MONITORING_TASK_INFO_PROVIDER_METHODS(M)                                            \
    M(GetMonitoringTaskNames, (mdr::agent::product_info::NameList & names), (names))            \
    M(GetMonitoringTaskInfo,                                                                    \
      (const ozu::types::string16_t& task, const mdr::agent::product_info::FieldFilter& filter, \
       ozu::types::string8_t& text),                                                            \
      (task, filter, text))
OZU_REMOTE_INTERFACE(mdr::agent::product_info::IMonitoringTaskInfoProvider,
                     QEL_MONITORING_TASK_INFO_PROVIDER_METHODS);

// Reading takes three steps: the types, the names within one type, then the information of one
// task. The last call gets the task name without its type, so the name alone has to identify the
// task.
#define QEL_ON_DEMAND_TASK_INFO_PROVIDER_METHODS(M)                                                          \
    M(GetOnDemandTaskTypes, (mdr::agent::product_info::NameList & types), (types))                           \
    M(GetOnDemandTaskNames, (const ozu::types::string16_t& type, mdr::agent::product_info::NameList& names), \
      (type, names))                                                                                         \
    M(GetOnDemandTaskInfo,                                                                                   \
      (const ozu::types::string16_t& task, const mdr::agent::product_info::FieldFilter& filter,              \
       ozu::types::string8_t& text),                                                                         \
      (task, filter, text))
OZU_REMOTE_INTERFACE(mdr::agent::product_info::IOnDemandTaskInfoProvider,
                     QEL_ON_DEMAND_TASK_INFO_PROVIDER_METHODS);

// IsProductUnderPolicy has no out parameter, so its answer can come only in the return value,
// where the caller has to tell a negative answer from a failed call. The group calls leave the
// return value free, since they answer through references.
#define QEL_PRODUCT_SETTINGS_PROVIDER_METHODS(M)                                                 \
    M(IsProductUnderPolicy, (), ())                                                              \
    M(GetProductSettingsGroupNames, (mdr::agent::product_info::NameList & groups), (groups))     \
    M(GetProductSettingsGroup,                                                                   \
      (const ozu::types::string16_t& group, const mdr::agent::product_info::FieldFilter& filter, \
       ozu::types::string8_t& text),                                                             \
      (group, filter, text))
OZU_REMOTE_INTERFACE(mdr::agent::product_info::IProductSettingsProvider,
                     QEL_PRODUCT_SETTINGS_PROVIDER_METHODS);
