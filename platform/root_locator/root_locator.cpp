/*
 * Keeps a linear table of services under one shared mutex: lookups take it shared and may overlap,
 * while adding and removing take it exclusively. Register refuses a pair that is already there, so
 * the first match is the only one. The removing calls move a reference out of the table and drop
 * it after unlocking, because the mutex is not recursive and a destructor may call back in.
 */
#include "platform/root_locator/root_locator.h"

#include <algorithm>
#include <mutex>

namespace platform {

RootLocator::~RootLocator() {
    Clear();
}

result_t RootLocator::GetService(ozu::iid_t iid, uint32_t key, void** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    std::shared_lock lock(m_mutex);
    for (const Entry& entry : m_entries) {
        if (entry.iid == iid && entry.key == key) {
            void* service = nullptr;
            // Runs under the shared lock, so the entry cannot be removed meanwhile. A
            // QueryInterface that called Register, Unregister or Clear on this locator would wait
            // for the lock its own thread holds.
            const result_t result = entry.service->QueryInterface(iid, &service);
            if (OZU_SUCCEEDED(result)) {
                *out = service;
            }
            return result;
        }
    }
    return ozu::eNoInterface;
}

result_t RootLocator::Register(ozu::iid_t iid, uint32_t key, ozu::IObject* service) {
    if (service == nullptr) {
        return ozu::eInvalidArgument;
    }
    // Declared before the lock, hence destroyed after it: when the pair is taken, this reference
    // is dropped with the mutex free.
    ozu::objptr_t<ozu::IObject> held(service);
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries) {
        if (entry.iid == iid && entry.key == key) {
            return ozu::eAlreadyExists;
        }
    }
    m_entries.push_back(Entry{iid, key, std::move(held)});
    return ozu::sOk;
}

result_t RootLocator::Unregister(ozu::iid_t iid, uint32_t key) {
    ozu::objptr_t<ozu::IObject> service;
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return entry.iid == iid && entry.key == key;
        });
        if (found == m_entries.end()) {
            return ozu::eNotFound;
        }
        service = std::move(found->service);
        m_entries.erase(found);
    }
    return ozu::sOk;
}

void RootLocator::Clear() {
    // One at a time and outside the lock: a service's teardown may still ask for the services
    // registered before it.
    for (;;) {
        ozu::objptr_t<ozu::IObject> service;
        {
            std::lock_guard lock(m_mutex);
            if (m_entries.empty()) {
                return;
            }
            service = std::move(m_entries.back().service);
            m_entries.pop_back();
        }
    }
}

result_t CreateRootLocator(RootLocator** out) {
    try {
        *out = new ozu::Object<RootLocator, ozu::SimpleObjectFactory>();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform
