#pragma once
// The root service locator: a table from interface id and key to the object that answers it. Services
// are registered while the platform starts and unregistered in reverse order when it stops;
// GetService may be called from any thread at any time, also while services are registered.

#include <cstdint>
#include <shared_mutex>
#include <vector>

#include "ozu/object/object.h"

namespace platform {

class RootLocator : public ozu::object::Ifaces<ozu::IServiceLocator> {
public:
    ~RootLocator();

    // The service registered for iid and key, queried for iid; 0x80000001 and *out untouched when
    // there is none.
    result_t GetService(ozu::iid_t iid, uint32_t key, void** out) override;

    // Registers service to answer iid under key; 0x80010105 when that pair is taken.
    result_t Register(ozu::iid_t iid, uint32_t key, ozu::IObject* service);

    // Registers service as the default provider of its interface I.
    template <class I>
    result_t Register(const ozu::objptr_t<I>& service, uint32_t key = 0) {
        return Register(ozu::IidOf<I>(), key, service.get());
    }

    // Registers one service, which answers each of the interfaces I, under key (0: as their default
    // provider); stops at the first failure.
    template <class... I>
    result_t RegisterAs(ozu::IObject* service, uint32_t key = 0) {
        result_t result = ozu::sOk;
        (void)((OZU_SUCCEEDED(result = Register(ozu::IidOf<I>(), key, service))) && ...);
        return result;
    }

    // Creates one service through create (a result_t (I**) callable) and registers it as the default
    // provider of I.
    template <class I, class Create>
    result_t Add(Create&& create) {
        ozu::objptr_t<I> service;
        const result_t result = create(service.Ref());
        return OZU_FAILED(result) ? result : Register(service);
    }

    // Drops the service registered for iid and key, released outside the lock; 0x8000004C when there is
    // none.
    result_t Unregister(ozu::iid_t iid, uint32_t key = 0);

    // Releases every service, the last registered first.
    void Clear();

private:
    struct Entry {
        ozu::iid_t iid;
        uint32_t key;
        ozu::objptr_t<ozu::IObject> service;
    };

    std::shared_mutex m_mutex;
    std::vector<Entry> m_entries;  // in registration order
};

// A new, empty root locator with one reference.
result_t CreateRootLocator(RootLocator** out);

}  // namespace platform
