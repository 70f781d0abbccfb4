#pragma once
// The platform's objects of the legacy object tree (vantor::Object): a root, its children, their pointer
// properties and message handlers, and the root handed out as vantor::ILegacyRoot. Thread safety as
// vantor::Object says.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/vantor_objects/objects.h"

namespace platform {

class LegacyObject final : public vantor::Object {
public:
    using obj_handle_t = vantor::obj_handle_t;
    using obj_result_t = vantor::obj_result_t;

    explicit LegacyObject(std::uint32_t kind) noexcept : m_kind(kind) {}
    ~LegacyObject() override;

    std::uint32_t Kind() const noexcept override { return m_kind; }
    obj_result_t CreateChildObject(obj_handle_t* child, std::uint32_t kind) override;
    obj_result_t SetPointerProperty(std::uint32_t property, void* value) override;
    void* GetPointerProperty(std::uint32_t property) const override;
    obj_result_t FinishCreation() override;
    obj_result_t RegisterMessageHandler(std::uint32_t msgClass, std::uint32_t handlerKind, obj_handle_t point,
                                        std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override;
    obj_result_t UnregisterMessageHandler(std::uint32_t msgClass, obj_handle_t point) override;
    // An object without a parent (the root, or one its maker owns) is not closed: kObjBadState.
    obj_result_t Close() override;
    obj_result_t SendMessage(std::uint32_t msgClass, std::uint32_t msgId, obj_handle_t context, void* data,
                             std::uint32_t* length) override;
    bool IsHeard(std::uint32_t msgClass) const noexcept override;

private:
    struct Handler {
        std::uint32_t msgClass;
        LegacyObject* receiver;
        vantor::ReceiveProcedure procedure;
    };

    // A handler registered by a receiver on the point.
    void AddHandler(std::uint32_t msgClass, LegacyObject* receiver, vantor::ReceiveProcedure procedure);
    bool RemoveHandler(std::uint32_t msgClass, const LegacyObject* receiver);

    const std::uint32_t m_kind;
    LegacyObject* m_parent = nullptr;
    mutable std::mutex m_mutex;  // guards the three below
    std::map<std::uint32_t, void*> m_properties;
    std::vector<std::unique_ptr<LegacyObject>> m_children;
    bool m_finished = false;
    mutable std::shared_mutex m_handlersMutex;  // shared while this object's handlers are called
    std::vector<Handler> m_handlers;
    std::atomic<std::size_t> m_handlerCount{0};  // spares the lock of a message that no one hears
    std::mutex m_registeredMutex;
    std::vector<std::pair<std::uint32_t, LegacyObject*>> m_registeredOn;  // (class, point) of this receiver
};

// The root object of the tree, answered as vantor::ILegacyRoot.
class LegacyRoot : public ozu::object::Ifaces<vantor::ILegacyRoot> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    vantor::obj_handle_t GetRootObject() noexcept override { return &m_root; }

private:
    LegacyObject m_root{0};
};

// Registers a new root object in root as vantor::ILegacyRoot.
result_t AddLegacyRoot(RootLocator& root);

}  // namespace platform
