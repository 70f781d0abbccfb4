#pragma once

// Typed entry points over described structures: wrapping a typed record into an ozu::any_struct_t.
// Any thread; the locator must answer ozu::IAllocator and the meta-information services.

#include <new>

#include "ozu/containers/allocator.h"
#include "ozu/rtl/exceptions.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"

namespace qel::tools {

// A holder of a copy of value, made through the locator's allocator. Throws
// ozu::CheckResultFailedException when there is no allocator, std::bad_alloc when the copy cannot be
// made, and the exceptions of ozu::detail::GetSerObjDescriptor.
template <class T>
ozu::any_struct_t MakeAnyStruct(ozu::IServiceLocator* locator, const T& value) {
    ozu::objptr_t<ozu::IAllocator> allocator;
    if (const result_t r = ozu::GetInterface(locator, allocator.Ref()); OZU_FAILED(r)) {
        constexpr int kAllocatorCheckLine = 32;
        throw ozu::CheckResultFailedException("qel_common/export/qel_common/tools_03", kAllocatorCheckLine,
                                              r);
    }
    const ozu::SerObjMetaInfo& meta = ozu::detail::GetSerObjDescriptor(locator, ozu::meta::Described<T>::kId);
    if (!allocator) {
        throw std::bad_alloc();
    }
    void* copy = meta.helper->CreateCopy(&value, allocator.get());
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    ozu::any_struct_t holder;
    holder.attach(copy, &meta, allocator.Detach());
    return holder;
}

}  // namespace qel::tools
