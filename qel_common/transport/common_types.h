/*
 * Gives the codec the ordered member pointers that Put and Take walk for each record; no names or
 * tags are sent, so both peers need the same list in the same order.
 */
#pragma once

// The product's plain records that cross the control channel, alone or inside other values, member by
// member: those that more than one interface carries.

#include <tuple>

#include "localization/tr_message.h"
#include "ozu/guid/guid.h"
#include "qel_common/settings/pmx_ixa_settings.h"
#include "qel_common/transport/remote_declaration.h"
#include "qel_common/types/initiator_info.h"
#include "qel_common/types/user_cred.h"
#include "qel_common/types/user_info.h"

template <>
struct ozu::remoting::WireFields<ozu::guid_t> {
    static constexpr auto kFields = std::tuple{&ozu::guid_t::bytes};
};

template <>
struct ozu::remoting::WireFields<qel::UserInfo> {
    static constexpr auto kFields = std::tuple{&qel::UserInfo::uid, &qel::UserInfo::name};
};

template <>
struct ozu::remoting::WireFields<qel::UserCred> {
    // Take fills members in place and stops at the first failure: if pid fails, uid and userName
    // are already overwritten.
    static constexpr auto kFields =
        std::tuple{&qel::UserCred::uid, &qel::UserCred::userName, &qel::UserCred::pid, &qel::UserCred::role};
};

template <>
struct ozu::remoting::WireFields<qel::InitiatorInfo> {
    static constexpr auto kFields = std::tuple{&qel::InitiatorInfo::initiator, &qel::InitiatorInfo::user};
};

template <>
struct ozu::remoting::WireFields<qel::settings::PmxIxaSettings> {
    using T = qel::settings::PmxIxaSettings;
    // The walk has no conditions, so proxyServer travels whatever useProxy holds.
    static constexpr auto kFields = std::tuple{&T::useProxy, &T::proxyServer};
};

template <>
struct ozu::remoting::WireFields<qel::TrMessage> {
    static constexpr auto kFields = std::tuple{&qel::TrMessage::id, &qel::TrMessage::params};
};

template <>
struct ozu::remoting::WireFields<qel::TrMessage::Param> {
    // A parameter can hold a message again, so decoding recurses here; Take returns kBadBytes once
    // 32 records and containers are open.
    static constexpr auto kFields = std::tuple{&qel::TrMessage::Param::text, &qel::TrMessage::Param::message};
};
