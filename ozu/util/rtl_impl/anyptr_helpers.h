#pragma once

// Finding a type's meta information through the platform's providers, and the checked cast from a
// described-structure holder back to its type. Any thread; the holder itself is used by one.

#include <type_traits>

#include "ozu/exceptions/exceptions.h"
#include "ozu/meta/describe.h"
#include "ozu/rtl/object.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"

namespace ozu {

namespace detail {

// The meta information of structure id, from IMetaInfoLookup when it knows the id, else from
// IMetaInfoProvider. Throws ozu::InvalidResultException ("No meta info provider", "This structure is
// not registered at meta info provider").
const SerObjMetaInfo& GetSerObjDescriptor(IServiceLocator* locator, types::serid_t id);

// Thrown by anydescrptr_cast when the holder holds another type or nothing described.
[[noreturn]] void ThrowStructureMismatch();

}  // namespace detail

// A described structure that someone else owns: the object and the meta information of its type.
struct anydescrptr_t {
    void* object = nullptr;
    const SerObjMetaInfo* meta = nullptr;
};

// Pairs value with its type's meta information, found through the locator's providers. Throws as
// detail::GetSerObjDescriptor does.
template <class T>
anydescrptr_t make_anydescrptr(IServiceLocator* locator, T& value) {
    using Plain = std::remove_const_t<T>;
    return anydescrptr_t{const_cast<Plain*>(&value),
                         &detail::GetSerObjDescriptor(locator, meta::Described<Plain>::kId)};
}

// The held object as T*, null when the holder holds no object. Throws ozu::InvalidArgumentException
// when the holder's meta information is missing or names another type.
template <class T, class U>
T* anydescrptr_cast(const anydescrptr_holder_t<U>& holder) {
    if (holder.meta() == nullptr || holder.meta()->id != meta::Described<T>::kId) {
        detail::ThrowStructureMismatch();
    }
    return static_cast<T*>(holder.get());
}

}  // namespace ozu
