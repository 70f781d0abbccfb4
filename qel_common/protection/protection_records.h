/*
 * Lists pointers to each record's members in a constexpr tuple, so the transport can go through
 * them without an encoder written for each type. A pointer's place in its tuple is the member's
 * place in the encoding: moving, inserting or dropping one changes the format for both ends and
 * for records already kept. A member added to a struct does not travel until it is named here.
 * Nested records have their own specialization: a CustomCategory reaches VersionValue through
 * CategoryCondition and ExpressionNode.
 */
#pragma once

// How the protection components' records travel: the members of each record, in order, for the
// transport's encoder, on the control channel and wherever the platform keeps such records encoded.

#include <tuple>

#include "qel_common/app_info/app_info.h"
#include "qel_common/protection/application_control.h"
#include "qel_common/protection/categories.h"
#include "qel_common/protection/devices.h"
#include "qel_common/protection/firewall_state.h"
#include "qel_common/protection/host_blocker.h"
#include "qel_common/protection/inventory.h"
#include "qel_common/protection/root_certificates.h"
#include "qel_common/protection/user_manager.h"
#include "qel_common/protection/web_protection.h"
#include "qel_common/settings_validator/sections/certificates_manager.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"

// ---- Records -------------------------------------------------------------------------------------

template <>
struct ozu::remoting::WireFields<qel::tools::UserEntry> {
    using T = qel::tools::UserEntry;
    // qel::UserRoleInfo is an alias of this type, so the user manager's QelUserList depends on
    // this order too.
    static constexpr auto kFields = std::tuple{&T::name, &T::homeDirectory, &T::uid, &T::gid, &T::roles};
};

template <>
struct ozu::remoting::WireFields<qel::AppInfo::ComponentState> {
    using T = qel::AppInfo::ComponentState;
    static constexpr auto kFields = std::tuple{&T::running, &T::state};
};

template <>
struct ozu::remoting::WireFields<qel::AppInfo> {
    using T = qel::AppInfo;
    // Related members are not all adjacent: basesUpdateTime is third and basesReleaseTime seventh.
    // Grouping them would shift the members between and no longer match what the other end reads.
    static constexpr auto kFields = std::tuple{&T::name,
                                               &T::version,
                                               &T::basesUpdateTime,
                                               &T::fullScanTime,
                                               &T::ixaState,
                                               &T::basesLoaded,
                                               &T::basesReleaseTime,
                                               &T::updateState,
                                               &T::updateVersion,
                                               &T::rebootRequired,
                                               &T::restartCommand,
                                               &T::storageSizeMode,
                                               &T::storageFillPercent,
                                               &T::storageTtlMode,
                                               &T::storageNextDeletionTime,
                                               &T::storageEmpty,
                                               &T::policyState,
                                               &T::components,
                                               &T::crashDumpGenerated,
                                               &T::installationTime};
};

// The inventory's record, not the application-control one of the same name further down: this one
// also has fileFormat and size, so the two encodings are not interchangeable.
template <>
struct ozu::remoting::WireFields<qel::ApplicationInfo> {
    using T = qel::ApplicationInfo;
    static constexpr auto kFields =
        std::tuple{&T::id, &T::path, &T::hash, &T::fileFormat, &T::categories, &T::size};
};

template <>
struct ozu::remoting::WireFields<qel::ApplicationList> {
    static constexpr auto kFields =
        std::tuple{&qel::ApplicationList::inventoryTime, &qel::ApplicationList::applications};
};

// A list of these, ui::ApplicationList, is a plain vector alias and has no specialization of its
// own, unlike qel::ApplicationList, which is a struct.
template <>
struct ozu::remoting::WireFields<app_ctrl::facade::product::ui::ApplicationInfo> {
    using T = app_ctrl::facade::product::ui::ApplicationInfo;
    static constexpr auto kFields = std::tuple{&T::id, &T::path, &T::hash, &T::categories};
};

template <>
struct ozu::remoting::WireFields<app_ctrl::facade::product::ui::CategorizationResult> {
    static constexpr auto kFields =
        std::tuple{&app_ctrl::facade::product::ui::CategorizationResult::categories};
};

template <>
struct ozu::remoting::WireFields<app_ctrl::VersionValue> {
    using T = app_ctrl::VersionValue;
    static constexpr auto kFields = std::tuple{&T::parts, &T::text, &T::raw};
};

template <>
struct ozu::remoting::WireFields<app_ctrl::ExpressionNode> {
    using T = app_ctrl::ExpressionNode;
    // The list is the same whatever the node's tag, so a conjunction also names its unused
    // category, text and version, and a reader must go by tag. left and right are places in the
    // condition's list, not nested nodes: a root with left 1 and right 2 keeps its meaning only
    // while the order of the list is kept.
    static constexpr auto kFields = std::tuple{&T::tag,   &T::left, &T::right, &T::category, &T::value,
                                               &T::field, &T::op,   &T::text,  &T::version};
};

template <>
struct ozu::remoting::WireFields<app_ctrl::CategoryCondition> {
    static constexpr auto kFields =
        std::tuple{&app_ctrl::CategoryCondition::text, &app_ctrl::CategoryCondition::expression};
};

template <>
struct ozu::remoting::WireFields<app_ctrl::CustomCategory> {
    using T = app_ctrl::CustomCategory;
    static constexpr auto kFields = std::tuple{&T::guid, &T::name, &T::description, &T::include, &T::exclude};
};

template <>
struct ozu::remoting::WireFields<qel::root_certificates::Certificate> {
    using T = qel::root_certificates::Certificate;
    // validFrom and validUntil go as the framework ticks they are stored in, whereas the times of
    // a BlockedHost below are seconds since 1970; nothing here converts either.
    static constexpr auto kFields =
        std::tuple{&T::subject,    &T::serialNumber, &T::issuer,           &T::validFrom,
                   &T::validUntil, &T::der,          &T::sha256Fingerprint};
};

template <>
struct ozu::remoting::WireFields<qel::ServerCertificate> {
    static constexpr auto kFields = std::tuple{&qel::ServerCertificate::certificate};
};

template <>
struct ozu::remoting::WireFields<qel::ClientCertificate> {
    static constexpr auto kFields =
        std::tuple{&qel::ClientCertificate::certificate, &qel::ClientCertificate::secret};
};

template <>
struct ozu::remoting::WireFields<qel::DeviceItem> {
    using T = qel::DeviceItem;
    static constexpr auto kFields =
        std::tuple{&T::deviceClass,  &T::bus,         &T::id,          &T::name, &T::vendor, &T::model,
                   &T::serialNumber, &T::description, &T::systemDrive, &T::path, &T::driver};
};

template <>
struct ozu::remoting::WireFields<qel::firewall::Rule> {
    using T = qel::firewall::Rule;
    // isGoto has to travel beside target, since it alone tells whether the words follow -g or -j.
    static constexpr auto kFields = std::tuple{&T::matches, &T::target, &T::isGoto, &T::targetOnly,
                                               &T::tag,     &T::name,   &T::extra,  &T::zone};
};

template <>
struct ozu::remoting::WireFields<qel::firewall::Chain> {
    static constexpr auto kFields = std::tuple{&qel::firewall::Chain::name, &qel::firewall::Chain::rules};
};

// Blocked hosts and networks to release are both built from this record, so a change here alters
// the encoding of BlockedHost and host_blocker::IpAddress together.
template <>
struct ozu::remoting::WireFields<qel::tools::IpAddress> {
    using T = qel::tools::IpAddress;
    static constexpr auto kFields = std::tuple{&T::low, &T::high, &T::family};
};

template <>
struct ozu::remoting::WireFields<qel::host_blocker::BlockedHost> {
    using T = qel::host_blocker::BlockedHost;
    static constexpr auto kFields = std::tuple{&T::host, &T::blockTime, &T::unblockTime, &T::text};
};

template <>
struct ozu::remoting::WireFields<qel::host_blocker::IpAddress> {
    // Address and mask are each a full tools::IpAddress, so the family travels twice.
    static constexpr auto kFields =
        std::tuple{&qel::host_blocker::IpAddress::address, &qel::host_blocker::IpAddress::mask};
};
