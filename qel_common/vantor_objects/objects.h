#pragma once
// The legacy component platform's objects as the scanning engine speaks through them: a tree of objects
// under a root, pointer properties, message receivers that register a handler per message class on an
// object, and the delivery of a message (class, id, context object, data) to every receiver registered
// on the object it is sent to. The engine's per-object records travel as the data of its messages, its
// scan context carries the object's IO. The platform implements the objects and hands out the root
// through ILegacyRoot.
//
// Any thread may send, register, unregister and close at once; a receiver's procedure runs on the
// sending thread and may be called by several senders together. Close waits for the deliveries under
// way to that receiver.

#include <cstddef>
#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace vantor {

class Object;
using obj_handle_t = Object*;
using obj_result_t = std::int32_t;

inline constexpr obj_result_t kObjOk = 0;
inline constexpr obj_result_t kObjNotFound = ozu::eNotFound;
inline constexpr obj_result_t kObjBadState = ozu::eInvalidState;
inline constexpr obj_result_t kObjInvalidArgument = ozu::eInvalidArgument;

inline constexpr std::uint32_t KIND_MSG_RECEIVER = 9;
// A scan context: the object being scanned, with its IO.
inline constexpr std::uint32_t KIND_SCAN_CONTEXT = 0x21;
inline constexpr std::uint32_t PROP_RECEIVE_PROCEDURE = 0x21F01000;
inline constexpr std::uint32_t PROP_RECEIVE_CLIENT_ID = 0x20C01001;
// The scanned object's IO (an ozu::IObject*), a pointer property of a scan context object.
inline constexpr std::uint32_t PROP_SCAN_OBJECT_IO = 0x30C02222;

// The scanning engine's per-object messages: class, then id.
namespace msg {
inline constexpr std::uint32_t kScanObject = 0x51121368;  // 0: processing started
inline constexpr std::uint32_t kScanObjectStarted = 0;
inline constexpr std::uint32_t kScanDone = 0x96F7DF9D;  // 1: top-level object done, 2: sub-object done
inline constexpr std::uint32_t kObjectDone = 1;
inline constexpr std::uint32_t kSubObjectDone = 2;
inline constexpr std::uint32_t kScanTimeout = 3;  // the object was not scanned within the time limit
inline constexpr std::uint32_t kObjectStatus = 0xE532519D;  // 17: not processed, status = reason code
inline constexpr std::uint32_t kPacked = 6;
inline constexpr std::uint32_t kEncrypted = 7;
inline constexpr std::uint32_t kCorrupted = 8;
inline constexpr std::uint32_t kNotProcessed = 17;
inline constexpr std::uint32_t kOutOfMemory = 21;         // not processed for want of memory
inline constexpr std::uint32_t kProcessing = 0xBFCA8487;  // 18: processing error, status = error code
inline constexpr std::uint32_t kProcessingError = 18;
inline constexpr std::uint32_t kPasswordProtected = 19;  // also of the class kPassword
inline constexpr std::uint32_t kPassword = 0x10F87D4C;
// 1: every object of the run was scanned. A receiver that reports on threads of its own answers once it
// has reported every object of the run, so that a run's reports all come before its end.
inline constexpr std::uint32_t kScanRun = 0x3D0C6E51;
inline constexpr std::uint32_t kRunDone = 1;
}  // namespace msg

using ReceiveProcedure = obj_result_t (*)(obj_handle_t receiver, std::uint32_t msgClass, std::uint32_t msgId,
                                          obj_handle_t object, obj_handle_t context,
                                          obj_handle_t receivePoint, void* data, std::uint32_t* length);

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual std::uint32_t Kind() const noexcept = 0;

    // A child of the given kind, owned by this object until it is closed.
    virtual obj_result_t CreateChildObject(obj_handle_t* child, std::uint32_t kind) = 0;
    virtual obj_result_t SetPointerProperty(std::uint32_t property, void* value) = 0;
    // null when the property is not set.
    virtual void* GetPointerProperty(std::uint32_t property) const = 0;
    // A receiver needs its procedure set before it is finished; only a finished one registers.
    virtual obj_result_t FinishCreation() = 0;
    // This receiver hears the messages of msgClass sent to point.
    virtual obj_result_t RegisterMessageHandler(std::uint32_t msgClass, std::uint32_t handlerKind,
                                                obj_handle_t point, std::uint32_t, std::uint32_t,
                                                std::uint32_t, std::uint32_t) = 0;
    virtual obj_result_t UnregisterMessageHandler(std::uint32_t msgClass, obj_handle_t point) = 0;
    // Withdraws every handler of this object and frees it; the handle is invalid afterwards.
    virtual obj_result_t Close() = 0;

    // Delivers the message to every receiver registered for msgClass on this object, in registration
    // order; the first failing receiver's result, else 0.
    virtual obj_result_t SendMessage(std::uint32_t msgClass, std::uint32_t msgId, obj_handle_t context,
                                     void* data, std::uint32_t* length) = 0;
    // Whether a receiver is registered for msgClass here: spares a sender building a message that no one
    // hears.
    virtual bool IsHeard(std::uint32_t msgClass) const noexcept = 0;

protected:
    virtual ~Object() = default;
};

// The engine's records: asked by type id whether they are based on a type.
struct EngineRecord {
    virtual ~EngineRecord() = default;
    virtual bool IsBasedOn(std::uint32_t typeId) const noexcept = 0;
};

struct ScannedObjectInfo : EngineRecord {
    static constexpr std::uint32_t type_id = 0xF2500;
    bool IsBasedOn(std::uint32_t typeId) const noexcept override { return typeId == type_id; }

    std::uint32_t taskId = 0;      // the platform's id of the scanning task
    std::uint64_t runId = 0;       // the run of the task, unique while the engine lives; 0: not told
    std::uint32_t objectType = 0;  // the engine's object type code
    const char32_t* name = nullptr;
    std::size_t nameLength = 0;
};

struct DetectedObjectInfo : ScannedObjectInfo {
    static constexpr std::uint32_t type_id = 0xF2400;
    bool IsBasedOn(std::uint32_t typeId) const noexcept override {
        return typeId == type_id || ScannedObjectInfo::IsBasedOn(typeId);
    }

    const char32_t* packerName = nullptr;
    std::size_t packerNameLength = 0;
    std::int64_t statusCode = 0;  // the processing error or the not-processed reason
};

// What the IO of a scanned object tells of the mount namespace it was opened in, without the reopen
// record: none for the scanning process's own.
class IObjectNamespace : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5A0E7C33);
    virtual result_t GetObjectNamespace(ozu::optional_t<std::uint64_t>& ns) = 0;

protected:
    ~IObjectNamespace() = default;
};

// What the IO of a scanned object tells of where it can be opened again: a ReopenData record of the
// binary serializer.
class IObjectReopenData : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xCCC53FC7);
    virtual result_t GetObjectReopenData(ozu::types::blob_t& blob) = 0;

protected:
    ~IObjectReopenData() = default;
};

// The platform's root object, in the root locator while the platform runs; the object lives as long as
// the locator that answers it.
class ILegacyRoot : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x7A6E0B1D);
    virtual obj_handle_t GetRootObject() noexcept = 0;

protected:
    ~ILegacyRoot() = default;
};

}  // namespace vantor
