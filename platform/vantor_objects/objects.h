#pragma once
// The legacy component platform's objects as the scanning engine speaks through them: a tree of objects
// under a root, pointer properties, message receivers that register a handler per message class on an
// object, and the delivery of a message (class, id, context object, data) to every receiver registered
// on the object it is sent to. The engine's per-object records travel as the data of its messages.
//
// Any thread may send, register, unregister and close at once; a receiver's procedure runs on the
// sending thread and may be called by several senders together. Close waits for the deliveries under
// way to that receiver.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace vantor {

class Object;
using obj_handle_t = Object*;
using obj_result_t = std::int32_t;

inline constexpr obj_result_t kObjOk = 0;
inline constexpr obj_result_t kObjNotFound = static_cast<obj_result_t>(0x8000004C);
inline constexpr obj_result_t kObjBadState = static_cast<obj_result_t>(0x8000006A);
inline constexpr obj_result_t kObjInvalidArgument = static_cast<obj_result_t>(0x80000046);

inline constexpr std::uint32_t KIND_MSG_RECEIVER = 9;
inline constexpr std::uint32_t PROP_RECEIVE_PROCEDURE = 0x21F01000;
inline constexpr std::uint32_t PROP_RECEIVE_CLIENT_ID = 0x20C01001;
// The scanned object's IO, a pointer property of a scan context object.
inline constexpr std::uint32_t PROP_SCAN_OBJECT_IO = 0x30C02222;

using ReceiveProcedure = obj_result_t (*)(obj_handle_t receiver, std::uint32_t msgClass, std::uint32_t msgId,
                                          obj_handle_t object, obj_handle_t context,
                                          obj_handle_t receivePoint, void* data, std::uint32_t* length);

class Object {
public:
    explicit Object(std::uint32_t kind) noexcept : m_kind(kind) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object();

    std::uint32_t Kind() const noexcept { return m_kind; }

    // A child of the given kind, owned by this object until it is closed.
    obj_result_t CreateChildObject(obj_handle_t* child, std::uint32_t kind);
    obj_result_t SetPointerProperty(std::uint32_t property, void* value);
    // null when the property is not set.
    void* GetPointerProperty(std::uint32_t property) const;
    // A receiver needs its procedure set before it is finished; only a finished one registers.
    obj_result_t FinishCreation();
    // This receiver hears the messages of msgClass sent to point.
    obj_result_t RegisterMessageHandler(std::uint32_t msgClass, std::uint32_t handlerKind, obj_handle_t point,
                                        std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    obj_result_t UnregisterMessageHandler(std::uint32_t msgClass, obj_handle_t point);
    // Withdraws every handler of this object and frees it; the handle is invalid afterwards.
    obj_result_t Close();

    // Delivers the message to every receiver registered for msgClass on this object, in registration
    // order; the first failing receiver's result, else 0.
    obj_result_t SendMessage(std::uint32_t msgClass, std::uint32_t msgId, obj_handle_t context, void* data,
                             std::uint32_t* length);

private:
    struct Handler {
        std::uint32_t msgClass;
        Object* receiver;
    };

    const std::uint32_t m_kind;
    Object* m_parent = nullptr;
    mutable std::mutex m_mutex;  // guards the three below
    std::map<std::uint32_t, void*> m_properties;
    std::vector<std::unique_ptr<Object>> m_children;
    bool m_finished = false;
    std::shared_mutex m_handlersMutex;  // shared while this object's handlers are called
    std::vector<Handler> m_handlers;
    std::mutex m_registeredMutex;
    std::vector<std::pair<std::uint32_t, Object*>> m_registeredOn;  // (class, point) of this receiver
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

// What the IO of a scanned object tells of where it can be opened again: a ReopenData record of the
// binary serializer.
class IObjectReopenData : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xCCC53FC7);
    virtual result_t GetObjectReopenData(ozu::types::blob_t& blob) = 0;

protected:
    ~IObjectReopenData() = default;
};

}  // namespace vantor
