/*
 * Keeps the registered components in a list searched linearly by interface id, under a mutex that
 * lookups take shared and changes take exclusively. Calls into components and the release of their
 * references happen outside the lock, so a component may call back into the locator.
 */
#include "product_bl/service_host/qel_service_locator.h"

#include <algorithm>
#include <mutex>

namespace qel {

QelServiceLocator::QelServiceLocator(ozu::IServiceLocator* parent) : m_parent(parent) {}

QelServiceLocator::~QelServiceLocator() {
    // Runs while m_parent and the mutex still exist, so a component's teardown can still look up
    // services.
    Clear();
}

result_t QelServiceLocator::GetService(ozu::iid_t iid, std::uint32_t key, void** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    if (key == 0) {
        ozu::objptr_t<ozu::IObject> component;
        {
            std::shared_lock lock(m_mutex);
            const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                            [iid](const Entry& e) { return e.iid == iid; });
            if (found != m_entries.end()) {
                // This extra reference keeps the component alive through QueryInterface even if
                // another thread unregisters it meanwhile.
                component = found->component;
            }
        }
        if (component) {
            // A failure here goes straight to the caller; the parent is not asked.
            return component->QueryInterface(iid, out);
        }
    }
    return m_parent->GetService(iid, key, out);
}

result_t QelServiceLocator::Register(ozu::iid_t iid, ozu::IObject* component) {
    if (component == nullptr) {
        return ozu::eInvalidArgument;
    }
    // Declared before the lock, so for a duplicate id this reference is dropped after unlocking.
    ozu::objptr_t<ozu::IObject> held(component);
    std::lock_guard lock(m_mutex);
    if (std::any_of(m_entries.begin(), m_entries.end(), [iid](const Entry& e) { return e.iid == iid; })) {
        return ozu::eAlreadyExists;
    }
    m_entries.push_back(Entry{iid, std::move(held)});
    return ozu::sOk;
}

result_t QelServiceLocator::Unregister(ozu::iid_t iid) {
    ozu::objptr_t<ozu::IObject> released;  // released after the lock, its teardown may ask us
    std::lock_guard lock(m_mutex);
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [iid](const Entry& e) { return e.iid == iid; });
    if (found == m_entries.end()) {
        return ozu::eNotFound;
    }
    released = std::move(found->component);
    m_entries.erase(found);
    return ozu::sOk;
}

void QelServiceLocator::Clear() {
    for (;;) {
        ozu::objptr_t<ozu::IObject> released;
        {
            std::lock_guard lock(m_mutex);
            if (m_entries.empty()) {
                return;
            }
            // One entry per pass: with A, B, C registered, C is released while lookups still find
            // A and B.
            released = std::move(m_entries.back().component);
            m_entries.pop_back();
        }
    }
}

}  // namespace qel
