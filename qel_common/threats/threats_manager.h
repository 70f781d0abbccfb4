#pragma once

// The threats the scans of the platform detected, as its threats manager keeps them, and the objects
// of its quarantine storage: the list of threats with what became of each, the current threats in the
// form the status report reads, and read access to a stored object's bytes. Records are plain values;
// implementations must accept calls from any thread.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/streams/io.h"
#include "ozu/strings/string.h"
#include "ozu/system/datetime/posix/datetime.h"

namespace antimalware {

using file_size_t = std::uint64_t;
using file_offset_t = std::uint64_t;

// The bytes of one object, read by offset.
class IRemoteIo : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x553E8936);

    virtual result_t GetSize(file_size_t& size) = 0;
    // Replaces data with up to count bytes from offset on; fewer at the end, none past it.
    virtual result_t SeekRead(file_offset_t offset, std::uint32_t count, ozu::types::blob_t& data) = 0;

protected:
    ~IRemoteIo() = default;
};

}  // namespace antimalware

namespace threats {

using ThreatID = std::uint64_t;
using SessionID = std::uint64_t;  // the run of a scan: the runtime id of its task
using ThreatIndex = std::uint32_t;
using QbObjectID = std::uint64_t;  // an object of the backup storage

struct ThreatsFilters {
    enum Type : std::uint32_t {
        All = 0,
        Active = 1,     // neither removed nor discarded: what is still on the machine
        Processed = 2,  // removed, cured or discarded
    };
};

struct ThreatInfo {
    ThreatID threatId = 0;
    SessionID sessionId = 0;
    std::uint32_t taskId = 0;
    ozu::types::string16_t taskName;
    ozu::types::string16_t objectName;  // the path of the object
    ozu::types::string8_t detectName;
    std::uint32_t detectType = 0;  // qel::types::DetectType
    std::uint32_t status = 0;      // antimalware::ThreatStatus
    std::uint32_t lastAction = 0;  // the last engine action applied (threats_disinfect::Actions), 0 for none
    QbObjectID backupId = 0;       // the object's copy in the backup storage; 0 for none
    ozu::datetime_t detectTime = 0;
    bool discarded = false;
};

// A list of threats taken at one moment.
class ICollection : public ozu::IObject {
public:
    // No other id is fixed for this interface; this one is the system's own.
    OZU_DECLARE_IID(0x6F0A3B27);

    virtual result_t GetCount(std::uint32_t& count) = 0;
    // eOutOfRange past the end.
    virtual result_t GetThreat(ThreatIndex index, ThreatInfo& info) = 0;

protected:
    ~ICollection() = default;
};

class IManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xF1BFAFEE);

    // Looks again at the object of every active threat; one that is gone is NotFound from then on.
    virtual result_t VerifyThreats() = 0;
    // Forgets the threat; eNotFound for an unknown one, as for each of the calls below.
    virtual result_t DeleteThreat(ThreatID id) = 0;
    // Keeps the threat but no longer counts it as active.
    virtual result_t DiscardThreat(ThreatID id) = 0;
    virtual result_t GetThreat(ThreatID id, ThreatInfo& info) = 0;
    // The threats of the session (0: of every session) that the filter takes.
    virtual result_t GetThreatCollection(SessionID session, ThreatsFilters::Type filter,
                                         ICollection** collection) = 0;
    // Puts the threat's copy from the backup storage back at path (its own place when empty); with
    // overwrite false an existing file stays (eAlreadyExists).
    virtual result_t RestoreObject(ThreatID id, const ozu::types::string16_t& path, bool overwrite) = 0;
    // Takes the status and the last action of info for the threat of info.threatId. The object's new
    // bytes are not kept: a stream is refused with eNotSupported.
    virtual result_t UpdateThreat(ThreatInfo& info, ozu::IIO* object) = 0;
    // Sets the status of the threat of info.threatId (processed: also no longer active); previous, when
    // given, receives the record as it was. index and notify are not used.
    virtual result_t UpdateThreatStatus(ThreatInfo& info, bool processed, ThreatInfo* previous,
                                        ThreatIndex index, bool notify) = 0;
    // Writes the bytes of the threat's copy in the backup storage to out.
    virtual result_t Backup(ThreatID id, ozu::IIO* out) = 0;

protected:
    ~IManager() = default;
};

// The objects of the backup storage, each read through an object of its own.
class IQbStorage : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x66135556);

    // eNotFound for an id the storage does not hold; info receives what is known of the object's threat.
    virtual result_t GetObjectRemoteIo(QbObjectID id, antimalware::IRemoteIo** io, ThreatInfo& info) = 0;

protected:
    ~IQbStorage() = default;
};

}  // namespace threats

namespace qel {

// One current threat as the status report shows it.
struct ThreatsInfoEntry {
    ozu::types::string16_t type;  // the detection's type name
    ozu::types::string16_t threatId;
    ozu::types::string16_t path;
    ozu::types::string16_t action;       // the last action applied to it
    ozu::types::string16_t componentId;  // the task that found it
    ozu::types::string16_t state;
    std::uint64_t time = 0;  // of the detection, 100-nanosecond units since 1601-01-01 UTC
};

using ThreatsInfo = ozu::types::vector_t<ThreatsInfoEntry>;

class IQelThreatsInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x2825556C);

    // The threats that are still on the machine: detected, neither removed nor discarded.
    virtual result_t GetCurrentThreatsInfo(ThreatsInfo& threats) = 0;

protected:
    ~IQelThreatsInfoProvider() = default;
};

}  // namespace qel
