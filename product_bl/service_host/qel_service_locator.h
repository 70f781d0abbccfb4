#pragma once
// qel::QelServiceLocator, the product service locator: answers the interfaces that the product's
// components were registered under and passes every other request to its parent, the platform's root
// locator. It owns the registered components (one reference each) until they are unregistered or the
// locator is cleared. Any thread may ask it; registration belongs to the product controller's thread.

#include <cstdint>
#include <shared_mutex>
#include <vector>

#include "ozu/object/object.h"

namespace qel {

class QelServiceLocator : public ozu::object::Ifaces<ozu::IServiceLocator> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // REQUIRES: parent is not null.
    explicit QelServiceLocator(ozu::IServiceLocator* parent);
    ~QelServiceLocator();

    // A registered component answers key 0; other keys and ids go to the parent.
    result_t GetService(ozu::iid_t iid, std::uint32_t key, void** out) override;

    // eAlreadyExists when iid is taken, eInvalidArgument for a null component.
    result_t Register(ozu::iid_t iid, ozu::IObject* component);
    template <class I>
    result_t Register(I* component) {
        return Register(ozu::IidOf<I>(), component);
    }
    // Drops the locator's reference; eNotFound when nothing was registered under iid.
    result_t Unregister(ozu::iid_t iid);
    // Releases every component, the last registered first.
    void Clear();

private:
    struct Entry {
        ozu::iid_t iid;
        ozu::objptr_t<ozu::IObject> component;
    };

    ozu::objptr_t<ozu::IServiceLocator> m_parent;
    std::shared_mutex m_mutex;
    std::vector<Entry> m_entries;  // in order of registration
};

}  // namespace qel
