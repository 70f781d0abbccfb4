#pragma once
// Module factories: the object factory that a module entry of the form
//
//   result_t ozuGetObjectFactory(ozu::IServiceLocator* locator, uint32_t classId,
//                                ozu::IObjectFactory** out);
//
// hands out for each class it offers. A module lists its classes once:
//
//   return ozu::GetObjectFactory<ozu::object::ClassEntry<kCounterClassId, Counter>>(locator, classId, out);
//
// Factories are framework objects and may be used from any thread.

#include <cstdint>

#include "ozu/object/object.h"

namespace ozu {

// Creates objects of C (memory from the locator's allocator) and answers them by interface id. The
// object's FinalConstruct is not run: classes offered through a module factory build themselves in
// their constructor.
template <class C, class Wrapper = Object<C, LocatorObjectFactory>>
class GenericObjectFactory : public object::Ifaces<IObjectFactory> {
public:
    GenericObjectFactory() = default;

    result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) override {
        Wrapper* object = nullptr;
        const result_t created = LocatorObjectFactory::Create<C>(locator, &object);
        if (OZU_FAILED(created)) {
            return created;
        }
        // After a failed query the creation reference is the last one and the object goes at once.
        const result_t result = object->QueryInterface(iid, out);
        object->Release();
        return result;
    }
};

namespace object {

template <uint32_t Id, class C>
struct ClassEntry {
    static constexpr uint32_t kClassId = Id;
    using Class = C;
};

}  // namespace object

namespace detail {

template <class C>
result_t CreateObjectFactory(IServiceLocator* locator, IObjectFactory** out) {
    Object<GenericObjectFactory<C>, SimpleObjectFactory>* factory = nullptr;
    const result_t result = SimpleObjectFactory::Create<GenericObjectFactory<C>>(locator, &factory);
    if (OZU_SUCCEEDED(result)) {
        *out = factory;
    }
    return result;
}

}  // namespace detail

// The body of a module entry: a new factory with one reference for a listed class id, or null and
// 0x80000043 ("Not implemented") for any other. An exception while the factory is made is traced
// through the locator's tracer and turned into its result.
template <class... Entries>
result_t GetObjectFactory(IServiceLocator* locator, uint32_t classId, IObjectFactory** out) {
    *out = nullptr;
    result_t result = eNotImplemented;
    (void)((classId == Entries::kClassId &&
            (result = detail::CreateObjectFactory<typename Entries::Class>(locator, out), true)) ||
           ...);
    return result;
}

}  // namespace ozu
