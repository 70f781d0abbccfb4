/*
 * Makes the backup calls and their stored-object record usable remotely: WireFields names the
 * members of BackupItem, and the two method lists give OZU_REMOTE_INTERFACE the signature of each
 * call. The filter that picks objects has its field list in event_interfaces.h, so that include
 * must stay.
 */
#pragma once

// The backup storage's interfaces on the control channel, and the record of a stored object.

#include <tuple>

#include "qel_common/backup/backup_storage.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"
#include "remote/remote_interfaces/event_interfaces.h"

template <>
struct ozu::remoting::WireFields<qel::BackupItem> {
    using T = qel::BackupItem;
    static constexpr auto kFields =
        std::tuple{&T::objectId,   &T::fileName,       &T::dangerLevel, &T::detectType,
                   &T::detectName, &T::compoundObject, &T::addTime,     &T::fileSize};
};

#define QEL_BACKUP_CONFIGURATOR_METHODS(M)                                      \
    M(SetSettings, (const qel::settings::BackupSettings& settings), (settings)) \
    M(GetSettings, (qel::settings::BackupSettings & settings), (settings))
OZU_REMOTE_INTERFACE(qel::IQelBackupConfigurator, QEL_BACKUP_CONFIGURATOR_METHODS);

// Remove picks objects by filter and RemoveByIds by a list of ids, while Restore takes one id and
// one path, so restoring several objects takes several calls.
#define QEL_BACKUP_MANAGER_METHODS(M)                                                    \
    M(Query, (const qel::QueryFilter& filter, qel::BackupItems& items), (filter, items)) \
    M(Remove, (const qel::QueryFilter& filter), (filter))                                \
    M(RemoveByIds, (const ozu::types::vector_t<unsigned long>& ids), (ids))              \
    M(Restore, (qel::BackupId id, const qel::Path& path), (id, path))
OZU_REMOTE_INTERFACE(qel::IQelBackupManager, QEL_BACKUP_MANAGER_METHODS);
