#include "platform/vantor_objects/objects.h"

#include <algorithm>

namespace vantor {

Object::~Object() {
    std::vector<std::pair<std::uint32_t, Object*>> registered;
    {
        std::lock_guard lock(m_registeredMutex);
        registered.swap(m_registeredOn);
    }
    for (const auto& [msgClass, point] : registered) {
        (void)UnregisterMessageHandler(msgClass, point);
    }
}

obj_result_t Object::CreateChildObject(obj_handle_t* child, std::uint32_t kind) {
    if (child == nullptr) {
        return kObjInvalidArgument;
    }
    auto made = std::make_unique<Object>(kind);
    made->m_parent = this;
    std::lock_guard lock(m_mutex);
    *child = m_children.emplace_back(std::move(made)).get();
    return kObjOk;
}

obj_result_t Object::SetPointerProperty(std::uint32_t property, void* value) {
    std::lock_guard lock(m_mutex);
    m_properties[property] = value;
    return kObjOk;
}

void* Object::GetPointerProperty(std::uint32_t property) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_properties.find(property);
    return found == m_properties.end() ? nullptr : found->second;
}

obj_result_t Object::FinishCreation() {
    std::lock_guard lock(m_mutex);
    if (m_kind == KIND_MSG_RECEIVER && m_properties.count(PROP_RECEIVE_PROCEDURE) == 0) {
        return kObjBadState;
    }
    m_finished = true;
    return kObjOk;
}

obj_result_t Object::RegisterMessageHandler(std::uint32_t msgClass, std::uint32_t, obj_handle_t point,
                                            std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    if (point == nullptr) {
        return kObjInvalidArgument;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_kind != KIND_MSG_RECEIVER || !m_finished) {
            return kObjBadState;
        }
    }
    {
        std::unique_lock lock(point->m_handlersMutex);
        point->m_handlers.push_back({msgClass, this});
    }
    std::lock_guard lock(m_registeredMutex);
    m_registeredOn.emplace_back(msgClass, point);
    return kObjOk;
}

obj_result_t Object::UnregisterMessageHandler(std::uint32_t msgClass, obj_handle_t point) {
    if (point == nullptr) {
        return kObjInvalidArgument;
    }
    {
        std::lock_guard lock(m_registeredMutex);
        std::erase(m_registeredOn, std::pair{msgClass, point});
    }
    // Taking the lock exclusively waits for the deliveries under way.
    std::unique_lock lock(point->m_handlersMutex);
    const auto before = point->m_handlers.size();
    std::erase_if(point->m_handlers,
                  [&](const Handler& h) { return h.msgClass == msgClass && h.receiver == this; });
    return point->m_handlers.size() == before ? kObjNotFound : kObjOk;
}

obj_result_t Object::Close() {
    Object* parent = m_parent;
    if (parent == nullptr) {
        return kObjBadState;  // the root is not closed
    }
    std::unique_ptr<Object> self;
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

obj_result_t Object::SendMessage(std::uint32_t msgClass, std::uint32_t msgId, obj_handle_t context,
                                 void* data, std::uint32_t* length) {
    std::shared_lock lock(m_handlersMutex);
    obj_result_t result = kObjOk;
    for (const Handler& handler : m_handlers) {
        if (handler.msgClass != msgClass) {
            continue;
        }
        const auto procedure =
            reinterpret_cast<ReceiveProcedure>(handler.receiver->GetPointerProperty(PROP_RECEIVE_PROCEDURE));
        const obj_result_t answer =
            procedure(handler.receiver, msgClass, msgId, this, context, this, data, length);
        if (answer < 0 && result == kObjOk) {
            result = answer;
        }
    }
    return result;
}

}  // namespace vantor
