/*
 * Implements a tree of objects that pass messages to one another through registered procedures. A
 * receiver gets its procedure as a property, is finished, and can then register on another object,
 * its point; SendMessage on that point calls the matching procedures. Both sides remember a
 * registration: the point in m_handlers for delivery, the receiver in m_registeredOn so that its
 * destructor can withdraw. Parents own their children, and Close takes an object out of its parent
 * and destroys it.
 */
#include "platform/vantor_objects/objects.h"

#include <algorithm>

#include "ozu/exceptions/manage_exception.h"

namespace platform {

using vantor::kObjBadState;
using vantor::kObjInvalidArgument;
using vantor::kObjNotFound;
using vantor::kObjOk;

LegacyObject::~LegacyObject() {
    // The list is taken out under its lock and worked through without it, because RemoveHandler
    // can wait for a delivery whose procedure may itself need m_registeredMutex. The entries are
    // plain pointers, so a point must still exist when its receivers are destroyed.
    std::vector<std::pair<std::uint32_t, LegacyObject*>> registered;
    {
        std::lock_guard lock(m_registeredMutex);
        registered.swap(m_registeredOn);
    }
    for (const auto& [msgClass, point] : registered) {
        (void)point->RemoveHandler(msgClass, this);
    }
}

vantor::obj_result_t LegacyObject::CreateChildObject(obj_handle_t* child, std::uint32_t kind) {
    if (child == nullptr) {
        return kObjInvalidArgument;
    }
    auto made = std::make_unique<LegacyObject>(kind);
    // Set before the child enters the list, since Close finds its way back through it. The handle
    // given out is borrowed: the parent keeps the ownership.
    made->m_parent = this;
    std::lock_guard lock(m_mutex);
    *child = m_children.emplace_back(std::move(made)).get();
    return kObjOk;
}

vantor::obj_result_t LegacyObject::SetPointerProperty(std::uint32_t property, void* value) {
    std::lock_guard lock(m_mutex);
    m_properties[property] = value;
    return kObjOk;
}

void* LegacyObject::GetPointerProperty(std::uint32_t property) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_properties.find(property);
    return found == m_properties.end() ? nullptr : found->second;
}

vantor::obj_result_t LegacyObject::FinishCreation() {
    std::lock_guard lock(m_mutex);
    // RegisterMessageHandler reads this property with at(), which would throw if a receiver could
    // be finished without it.
    if (m_kind == vantor::KIND_MSG_RECEIVER && m_properties.count(vantor::PROP_RECEIVE_PROCEDURE) == 0) {
        return kObjBadState;
    }
    m_finished = true;
    return kObjOk;
}

vantor::obj_result_t LegacyObject::RegisterMessageHandler(std::uint32_t msgClass, std::uint32_t,
                                                          obj_handle_t point, std::uint32_t, std::uint32_t,
                                                          std::uint32_t, std::uint32_t) {
    // Only objects of this tree are points of a handler.
    auto* target = dynamic_cast<LegacyObject*>(point);
    if (target == nullptr) {
        return kObjInvalidArgument;
    }
    vantor::ReceiveProcedure procedure = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_kind != vantor::KIND_MSG_RECEIVER || !m_finished) {
            return kObjBadState;
        }
        // The procedure is copied into the handler, so setting the property again later affects
        // new registrations but not existing ones.
        procedure =
            reinterpret_cast<vantor::ReceiveProcedure>(m_properties.at(vantor::PROP_RECEIVE_PROCEDURE));
    }
    target->AddHandler(msgClass, this, procedure);
    std::lock_guard lock(m_registeredMutex);
    m_registeredOn.emplace_back(msgClass, target);
    return kObjOk;
}

vantor::obj_result_t LegacyObject::UnregisterMessageHandler(std::uint32_t msgClass, obj_handle_t point) {
    auto* target = dynamic_cast<LegacyObject*>(point);
    if (target == nullptr) {
        return kObjInvalidArgument;
    }
    {
        std::lock_guard lock(m_registeredMutex);
        // Removes every equal entry, as RemoveHandler does on the other side: after two
        // registrations of one class on one point, a single call withdraws both.
        std::erase(m_registeredOn, std::pair{msgClass, target});
    }
    return target->RemoveHandler(msgClass, this) ? kObjOk : kObjNotFound;
}

void LegacyObject::AddHandler(std::uint32_t msgClass, LegacyObject* receiver,
                              vantor::ReceiveProcedure procedure) {
    std::unique_lock lock(m_handlersMutex);
    m_handlers.push_back({msgClass, receiver, procedure});
    // Updated under the lock, but read without it by IsHeard and SendMessage, which skip the lock
    // when there are no handlers.
    m_handlerCount.store(m_handlers.size(), std::memory_order_release);
}

// Must not be reached from a procedure that this same object is delivering to: that thread already
// holds the lock shared and would wait for itself.
bool LegacyObject::RemoveHandler(std::uint32_t msgClass, const LegacyObject* receiver) {
    // Taking the lock exclusively waits for the deliveries under way.
    std::unique_lock lock(m_handlersMutex);
    const auto before = m_handlers.size();
    std::erase_if(m_handlers,
                  [&](const Handler& h) { return h.msgClass == msgClass && h.receiver == receiver; });
    m_handlerCount.store(m_handlers.size(), std::memory_order_release);
    return m_handlers.size() != before;
}

vantor::obj_result_t LegacyObject::Close() {
    LegacyObject* parent = m_parent;
    if (parent == nullptr) {
        return kObjBadState;
    }
    // Declared outside the block so that the object is destroyed after the parent's lock is
    // released; its destructor may wait for deliveries. Past the return this object is gone.
    std::unique_ptr<LegacyObject> self;
    {
        std::lock_guard lock(parent->m_mutex);
        const auto found = std::find_if(parent->m_children.begin(), parent->m_children.end(),
                                        [&](const auto& child) { return child.get() == this; });
        if (found == parent->m_children.end()) {
            return kObjNotFound;
        }
        self = std::move(*found);
        parent->m_children.erase(found);
    }
    return kObjOk;  // the destructor withdraws the handlers
}

bool LegacyObject::IsHeard(std::uint32_t msgClass) const noexcept {
    if (m_handlerCount.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::shared_lock lock(m_handlersMutex);
    return std::any_of(m_handlers.begin(), m_handlers.end(),
                       [&](const Handler& h) { return h.msgClass == msgClass; });
}

vantor::obj_result_t LegacyObject::SendMessage(std::uint32_t msgClass, std::uint32_t msgId,
                                               obj_handle_t context, void* data, std::uint32_t* length) {
    if (m_handlerCount.load(std::memory_order_acquire) == 0) {
        return kObjOk;
    }
    // Shared, so several threads can deliver at once, and held across the calls so that no
    // receiver is withdrawn while its procedure runs.
    std::shared_lock lock(m_handlersMutex);
    obj_result_t result = kObjOk;
    for (const Handler& handler : m_handlers) {
        if (handler.msgClass != msgClass) {
            continue;
        }
        const obj_result_t answer =
            handler.procedure(handler.receiver, msgClass, msgId, this, context, this, data, length);
        // Every matching handler is called even after a failure, and the first negative answer is
        // kept: 0, -5, -7 gives -5. Positive answers are not passed on.
        if (answer < 0 && result == kObjOk) {
            result = answer;
        }
    }
    return result;
}

result_t AddLegacyRoot(RootLocator& root) {
    try {
        ozu::objptr_t<LegacyRoot> legacy(new ozu::Object<LegacyRoot, ozu::SimpleObjectFactory>(), false);
        return root.Register(ozu::IidOf<vantor::ILegacyRoot>(), 0,
                             static_cast<vantor::ILegacyRoot*>(legacy.get()));
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform
