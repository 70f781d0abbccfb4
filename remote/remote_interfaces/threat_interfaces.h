/*
 * Lets a client look up, update, discard, delete and restore threats over the channel. IManager
 * works on one threat by its ThreatID, or hands out an ICollection for a session and a filter,
 * which is then read by index. Stored objects are reached through IQbStorage, which hands out an
 * IRemoteIo; that object returns content as blobs, so reading it needs no stream.
 */
#pragma once

// The threats manager's, threats information's and quarantine storage's interfaces on the control
// channel, and the threat records they carry. A stream (ozu::IIO) does not travel: the calls that take
// one can be made over the channel only without it.

#include <tuple>

#include "qel_common/threats/threats_manager.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"

// Both GetThreat calls and GetObjectRemoteIo fill this record. UpdateThreat and UpdateThreatStatus
// take it by non-const reference, so the caller's copy can come back changed.
template <>
struct ozu::remoting::WireFields<threats::ThreatInfo> {
    using T = threats::ThreatInfo;
    static constexpr auto kFields = std::tuple{&T::threatId,   &T::sessionId,  &T::taskId,     &T::taskName,
                                               &T::objectName, &T::detectName, &T::detectType, &T::status,
                                               &T::lastAction, &T::backupId,   &T::detectTime, &T::discarded};
};

// A record separate from ThreatInfo: of its seven fields only threatId has a namesake there, so a
// field added to one list does not appear in the other.
template <>
struct ozu::remoting::WireFields<qel::ThreatsInfoEntry> {
    using T = qel::ThreatsInfoEntry;
    static constexpr auto kFields =
        std::tuple{&T::type, &T::threatId, &T::path, &T::action, &T::componentId, &T::state, &T::time};
};

#define QEL_THREATS_INFO_PROVIDER_METHODS(M) M(GetCurrentThreatsInfo, (qel::ThreatsInfo & threats), (threats))
OZU_REMOTE_INTERFACE(qel::IQelThreatsInfoProvider, QEL_THREATS_INFO_PROVIDER_METHODS);

// The index applies within one collection, whereas the manager's GetThreat takes a ThreatID; a
// value meant for one must not be passed to the other.
#define QEL_THREATS_COLLECTION_METHODS(M)         \
    M(GetCount, (std::uint32_t & count), (count)) \
    M(GetThreat, (threats::ThreatIndex index, threats::ThreatInfo & info), (index, info))
OZU_REMOTE_INTERFACE(threats::ICollection, QEL_THREATS_COLLECTION_METHODS);

// UpdateThreatStatus takes info by reference but previous by pointer, so only the latter can be
// null by its type.
#define QEL_THREATS_MANAGER_METHODS(M)                                                           \
    M(VerifyThreats, (), ())                                                                     \
    M(DeleteThreat, (threats::ThreatID id), (id))                                                \
    M(DiscardThreat, (threats::ThreatID id), (id))                                               \
    M(GetThreat, (threats::ThreatID id, threats::ThreatInfo & info), (id, info))                 \
    M(GetThreatCollection,                                                                       \
      (threats::SessionID session, threats::ThreatsFilters::Type filter,                         \
       threats::ICollection * *collection),                                                      \
      (session, filter, collection))                                                             \
    M(RestoreObject, (threats::ThreatID id, const ozu::types::string16_t& path, bool overwrite), \
      (id, path, overwrite))                                                                     \
    M(UpdateThreat, (threats::ThreatInfo & info, ozu::IIO * object), (info, object))             \
    M(UpdateThreatStatus,                                                                        \
      (threats::ThreatInfo & info, bool processed, threats::ThreatInfo* previous,                \
       threats::ThreatIndex index, bool notify),                                                 \
      (info, processed, previous, index, notify))                                                \
    M(Backup, (threats::ThreatID id, ozu::IIO * out), (id, out))
OZU_REMOTE_INTERFACE(threats::IManager, QEL_THREATS_MANAGER_METHODS);

// One call gives back both the reader and the threat's record, so the caller needs no second
// lookup by ThreatID.
#define QEL_QB_STORAGE_METHODS(M)                                                                            \
    M(GetObjectRemoteIo, (threats::QbObjectID id, antimalware::IRemoteIo * *io, threats::ThreatInfo & info), \
      (id, io, info))
OZU_REMOTE_INTERFACE(threats::IQbStorage, QEL_QB_STORAGE_METHODS);

// SeekRead carries its own offset, so there is no separate call to set a position. The 32-bit
// count limits one request to 4294967295 bytes, and larger content takes several. With a count of
// 4096, 10000 bytes are covered by offsets 0, 4096 and 8192, the last with 1808 bytes left to
// read.
#define QEL_REMOTE_IO_METHODS(M)                                                                     \
    M(GetSize, (antimalware::file_size_t & size), (size))                                            \
    M(SeekRead, (antimalware::file_offset_t offset, std::uint32_t count, ozu::types::blob_t & data), \
      (offset, count, data))
OZU_REMOTE_INTERFACE(antimalware::IRemoteIo, QEL_REMOTE_IO_METHODS);
