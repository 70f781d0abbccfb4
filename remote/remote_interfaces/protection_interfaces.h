/*
 * Lists the calls by which a client reads and changes the protection components, with a separate
 * interface for each concern and no field lists of its own. Devices and applications can be read
 * in two steps, first the ids and then the details by id. Some of the changing calls also carry a
 * credential or an initiator. The helper macros and method lists stay defined after use, so their
 * names must not clash with those of other headers included alongside.
 */
#pragma once

// The protection components' interfaces on the control channel: user roles, application information,
// web protection, inventory, application control and its categories, root and product certificates,
// devices, the firewall state and the host blocker, with the records they carry.

#include "qel_common/protection/protection_records.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"

// ---- Interfaces ----------------------------------------------------------------------------------

#define QEL_USER_MANAGER_CRED const ozu::optional_t<qel::UserCred>& cred
// QEL_USER_MANAGER_CRED stands for a whole parameter, its name included, so the name list has to
// call it cred. Being optional, it can be passed empty, but it cannot be left out of the call.
#define QEL_USER_MANAGER_METHODS(M)                                                                 \
    M(GetUserList, (qel::QelUserList & users), (users))                                             \
    M(GrantRole, (const ozu::types::string8_t& user, qel::Role::Type role, QEL_USER_MANAGER_CRED),  \
      (user, role, cred))                                                                           \
    M(RevokeRole, (const ozu::types::string8_t& user, qel::Role::Type role, QEL_USER_MANAGER_CRED), \
      (user, role, cred))
OZU_REMOTE_INTERFACE(qel::IQelUserManager, QEL_USER_MANAGER_METHODS);

#define QEL_APP_INFO_PROVIDER_METHODS(M) M(GetAppInfo, (qel::AppInfo & info), (info), const)
OZU_REMOTE_INTERFACE(qel::IAppInfoProvider, QEL_APP_INFO_PROVIDER_METHODS);

// The exclusions are kept apart by origin, with one getter for each and the same record type for
// all three. Only the automatic ones can be cleared here, and that call is the one without const.
#define QEL_WEB_AV_INFO_PROVIDER_METHODS(M)                                      \
    M(GetAutoSslExcludes, (qel::ssl::Excludes & excludes), (excludes), const)    \
    M(GetTrafmonSslExcludes, (qel::ssl::Excludes & excludes), (excludes), const) \
    M(GetUserSslExcludes, (qel::ssl::Excludes & excludes), (excludes), const)    \
    M(ClearAutoSslExcludes, (), ())
OZU_REMOTE_INTERFACE(qel::IWebAvInfoProvider, QEL_WEB_AV_INFO_PROVIDER_METHODS);

// The getter fills a bool by reference and the setter takes one by value, so the two signatures
// are easy to confuse when edited.
#define QEL_ANTI_PHISHING_METHODS(M)                    \
    M(GetSilentDetect, (bool& silent), (silent), const) \
    M(SetSilentDetect, (bool silent), (silent))
OZU_REMOTE_INTERFACE(qel::IQelAntiPhishingFacadeControl, QEL_ANTI_PHISHING_METHODS);

// GetApplicationList returns everything in one answer, while GetApplicationIdList takes a first
// and a count, so a client can fetch ids in portions and then ask GetApplicationInfo about one at
// a time. The id element type is spelled out as long unsigned int, whose width depends on the
// platform.
#define QEL_INVENTORY_METHODS(M)                                                                         \
    M(GetApplicationList, (qel::ApplicationList & list), (list), const)                                  \
    M(GetApplicationInfo, (const qel::ApplicationId& id, qel::ApplicationInfo& info), (id, info), const) \
    M(GetApplicationIdList,                                                                              \
      (std::uint64_t first, std::uint64_t count, ozu::types::vector_t<long unsigned int> & ids),         \
      (first, count, ids), const)
OZU_REMOTE_INTERFACE(qel::IInventoryInfoProvider, QEL_INVENTORY_METHODS);

// Shortens a long namespace inside the lists below. It is plain text substitution, so it works
// both in the signatures and in the interface name given to OZU_REMOTE_INTERFACE.
#define QEL_APP_CONTROL_UI app_ctrl::facade::product::ui
// Several method names here also occur in the inventory list above, but the records come from
// another namespace and are different types to the compiler unless one is an alias of the other.
// An application can be reached by id or by path, and GetApplicationIdByPath leads from the second
// to the first. The calls that take an id range handle many applications at once.
// IsStartupInfoInitialized answers through its return value alone.
#define QEL_APPLICATION_INFO_PROVIDER_METHODS(M)                                                             \
    M(GetApplicationList, (QEL_APP_CONTROL_UI::ApplicationList & list), (list), const)                       \
    M(GetApplicationInfo, (app_ctrl::ApplicationId id, QEL_APP_CONTROL_UI::ApplicationInfo & info),          \
      (id, info), const)                                                                                     \
    M(GetApplicationInfoByPath, (ozu::types::cstr16_t path, QEL_APP_CONTROL_UI::ApplicationInfo & info),     \
      (path, info), const)                                                                                   \
    M(GetApplicationIdByPath, (ozu::types::cstr16_t path, app_ctrl::ApplicationId & id), (path, id), const)  \
    M(GetDeadApplications,                                                                                   \
      (const QEL_APP_CONTROL_UI::ApplicationIdConstRange& ids, QEL_APP_CONTROL_UI::ApplicationIdList& dead), \
      (ids, dead), const)                                                                                    \
    M(GetApplicationIdList, (QEL_APP_CONTROL_UI::ApplicationIdList & ids), (ids), const)                     \
    M(GetApplicationInfoByIdList,                                                                            \
      (const QEL_APP_CONTROL_UI::ApplicationIdConstRange& ids, QEL_APP_CONTROL_UI::ApplicationList& list),   \
      (ids, list), const)                                                                                    \
    M(IsStartupInfoInitialized, (), (), const)
OZU_REMOTE_INTERFACE(QEL_APP_CONTROL_UI::IApplicationInfoProvider, QEL_APPLICATION_INFO_PROVIDER_METHODS);

// This takes a path and not an application id, so a caller that holds only an id has to find the
// path first.
#define QEL_APPLICATION_CATEGORIZER_METHODS(M) \
    M(CategorizeApplicationByPath,             \
      (ozu::types::cstr16_t path, QEL_APP_CONTROL_UI::CategorizationResult & result), (path, result), const)
OZU_REMOTE_INTERFACE(QEL_APP_CONTROL_UI::IApplicationCategorizer, QEL_APPLICATION_CATEGORIZER_METHODS);

// The revision travels together with the categories in both directions: by value when they are
// put, by reference when they are fetched. A client that reads the list therefore learns in the
// same call which revision it belongs to.
#define QEL_CATEGORIES_MANAGER_METHODS(M)                                                     \
    M(PutCategories, (std::uint64_t revision, const qel::CustomCategoriesList& categories),   \
      (revision, categories))                                                                 \
    M(GetCategories, (std::uint64_t & revision, app_ctrl::CustomCategoriesList & categories), \
      (revision, categories))
OZU_REMOTE_INTERFACE(qel::ICategoriesManager, QEL_CATEGORIES_MANAGER_METHODS);

// A certificate is added by its bytes but removed by its fingerprint, so the caller needs that
// text for the removal. Both of these calls carry an initiator, while SyncPolicyCertificates takes
// a whole list and a replace flag without one.
#define QEL_ROOT_CERTIFICATE_MANAGER_METHODS(M)                                                              \
    M(GetCertificatesList, (qel::root_certificates::CertificatesList & certificates), (certificates), const) \
    M(SyncPolicyCertificates, (const qel::root_certificates::CertificatesList& certificates, bool replace),  \
      (certificates, replace))                                                                               \
    M(AddCertificate, (const ozu::types::blob_t& certificate, const qel::InitiatorInfo& initiator),          \
      (certificate, initiator))                                                                              \
    M(RemoveCertificate, (const ozu::types::string8_t& fingerprint, const qel::InitiatorInfo& initiator),    \
      (fingerprint, initiator))
OZU_REMOTE_INTERFACE(qel::root_certificates::ICertificateManager, QEL_ROOT_CERTIFICATE_MANAGER_METHODS);

// This is a complete parameter with its name, so each name list below refers to it as type.
#define QEL_CERTIFICATES_TYPE qel::CertificateType type
// The calls vary along two lines: server or client certificate, and the plain or the policy one.
// Server and client certificates are separate record types, so mixing them up fails to compile,
// but plain and policy calls have identical signatures and differ by name only. The policy
// certificates can be set and removed here, with no getter for them. The Query calls fill a string
// where the Get calls fill the certificate record.
#define QEL_CERTIFICATES_MANAGER_METHODS(M)                                                               \
    M(SetServerCertificate, (QEL_CERTIFICATES_TYPE, const qel::ServerCertificate& certificate),           \
      (type, certificate))                                                                                \
    M(SetClientCertificate, (QEL_CERTIFICATES_TYPE, const qel::ClientCertificate& certificate),           \
      (type, certificate))                                                                                \
    M(SetPolicyServerCertificate, (QEL_CERTIFICATES_TYPE, const qel::ServerCertificate& certificate),     \
      (type, certificate))                                                                                \
    M(SetPolicyClientCertificate, (QEL_CERTIFICATES_TYPE, const qel::ClientCertificate& certificate),     \
      (type, certificate))                                                                                \
    M(GetServerCertificate, (QEL_CERTIFICATES_TYPE, qel::ServerCertificate & certificate),                \
      (type, certificate), const)                                                                         \
    M(GetClientCertificate, (QEL_CERTIFICATES_TYPE, qel::ClientCertificate & certificate),                \
      (type, certificate), const)                                                                         \
    M(RemoveServerCertificate, (QEL_CERTIFICATES_TYPE), (type))                                           \
    M(RemoveClientCertificate, (QEL_CERTIFICATES_TYPE), (type))                                           \
    M(RemovePolicyServerCertificate, (QEL_CERTIFICATES_TYPE), (type))                                     \
    M(RemovePolicyClientCertificate, (QEL_CERTIFICATES_TYPE), (type))                                     \
    M(QueryServerCertificate, (QEL_CERTIFICATES_TYPE, ozu::types::string8_t & text), (type, text), const) \
    M(QueryClientCertificate, (QEL_CERTIFICATES_TYPE, ozu::types::string8_t & text), (type, text), const)
OZU_REMOTE_INTERFACE(qel::ICertificatesManager, QEL_CERTIFICATES_MANAGER_METHODS);

// The list gives ids only, so showing the details of ten devices takes eleven calls: one for the
// list and one for each device.
#define QEL_DEVICE_LIST_PROVIDER_METHODS(M)                        \
    M(GetDeviceList, (qel::DeviceItemIdList & devices), (devices)) \
    M(GetDeviceInfo, (const qel::DeviceItemId& device, qel::DeviceItem& item), (device, item))
OZU_REMOTE_INTERFACE(qel::IDeviceListProvider, QEL_DEVICE_LIST_PROVIDER_METHODS);

// One call covers one table of one address family, so a client that wants the same table for two
// families has to ask twice.
#define QEL_FIREWALL_STATE_METHODS(M)                                                \
    M(GetState,                                                                      \
      (qel::types::IPAddressFamily::Type family, const ozu::types::string8_t& table, \
       qel::firewall::State& state),                                                 \
      (family, table, state), const)
OZU_REMOTE_INTERFACE(qel::firewall::IFirewallState, QEL_FIREWALL_STATE_METHODS);

// AllowHosts takes plain addresses, not the BlockedHostsList that GetBlockedHosts fills, so a
// client has to pick the addresses out of that list itself. Several hosts go in one call, under a
// single initiator.
#define QEL_HOST_BLOCKER_STATE_METHODS(M)                                             \
    M(GetBlockedHosts, (qel::host_blocker::BlockedHostsList & hosts), (hosts), const) \
    M(AllowHosts,                                                                     \
      (const ozu::types::vector_t<qel::host_blocker::IpAddress>& hosts,               \
       const qel::InitiatorInfo& initiator),                                          \
      (hosts, initiator))
OZU_REMOTE_INTERFACE(qel::host_blocker::IHostBlockerState, QEL_HOST_BLOCKER_STATE_METHODS);
