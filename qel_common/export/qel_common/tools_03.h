#pragma once

// Typed entry points over described structures: wrapping a typed record into an ozu::any_struct_t,
// and typed records to and from change lists. Any thread; the locator must answer ozu::IAllocator,
// the meta-information services and the storage services.

#include <exception>
#include <new>
#include <string>

#include "ozu/containers/allocator.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/settings_tools/settings_text.h"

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

namespace detail {

// Runs convert; a failure is traced with what's name and turned into 0x8000004B.
template <class F>
result_t GuardedConversion(ozu::IServiceLocator* locator, const char* what, F&& convert) {
    // A copy: the exception's text goes with the exception at the end of its handler.
    std::string failure;
    try {
        convert();
        return ozu::sOk;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (const ValueParseErrorException&) {
        failure = "invalid value";
    }
    ozu::objptr_t<ozu::ITracer> tracer;
    if (locator != nullptr && OZU_SUCCEEDED(ozu::GetInterface(locator, tracer.Ref()))) {
        OZU_TRACE(tracer.get(), ozu::eTraceError, what << ": " << failure);
    }
    return ozu::eFail;
}

}  // namespace detail

// T's defaults with the changes applied, in out; 0x8000004B with out untouched when they do not apply.
template <class T>
result_t SettingsFromChangeList(ozu::IServiceLocator* locator,
                                const qel::settings::SettingsChangeList& changes, T& out) {
    return detail::GuardedConversion(locator, "SettingsFromChangeList", [&] {
        const ozu::any_struct_t updated = UpdateSettings(locator, MakeAnyStruct(locator, T{}), changes);
        out = *ozu::anydescrptr_cast<T>(updated);
    });
}

// The change list that describes the whole record, in out; 0x8000004B with out untouched on failure.
template <class T>
result_t ChangeListFromSettings(ozu::IServiceLocator* locator, const T& settings,
                                qel::settings::SettingsChangeList& out) {
    return detail::GuardedConversion(locator, "ChangeListFromSettings", [&] {
        qel::settings::SettingsChangeList list;
        ChangeListFromAnyStruct(locator, MakeAnyStruct(locator, settings), list);
        list.explicitAccept = out.explicitAccept;
        out = std::move(list);
    });
}

}  // namespace qel::tools
