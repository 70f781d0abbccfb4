/*
 * Builds a constant table of task types from the rows of task_types.def and answers lookups from
 * it. Each row's scope accessor and restart rule work on a concrete record; they are wrapped in
 * functions that take any settings, so callers handle every type through plain function pointers.
 * Registration walks the same table, so the record of a new row is registered without further code
 * here. Resident engines are not in the table: they are looked up in the locator under a key made
 * from the type's name.
 */
#include "platform/task_manager/task_types.h"

#include <algorithm>

#include "ozu/exceptions/exceptions.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/settings/task_settings_records.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/tools/task_defaults/task_defaults.h"

namespace platform::task_manager {
namespace {

using ozu::types::string16_t;
using namespace qel::settings;

template <class T>
const ozu::SerObjMetaInfo& MetaOf() {
    return ozu::meta::MetaInfoOf<T>();
}

// The scan scope of a record of type T, through the row's accessor (or none).
template <class T>
constexpr ScopeGetter ScopeVia(std::nullptr_t) {
    return [](const ozu::any_struct_t&) -> const ScanScope* { return nullptr; };
}

// The accessor is passed for its type alone: Get{} makes a new one inside the lambda, which
// therefore captures nothing and converts to a function pointer. An accessor must carry no state
// for this to work.
template <class T, class Get>
constexpr ScopeGetter ScopeVia(Get) {
    return [](const ozu::any_struct_t& settings) -> const ScanScope* {
        const T* record = ozu::anydescrptr_cast<T>(settings);
        return record == nullptr ? nullptr : Get{}(*record);
    };
}

// Whether a change of the record of type T needs a restart, through the row's rule (or never).
template <class T>
constexpr RestartRule RestartVia(std::nullptr_t) {
    return [](const ozu::any_struct_t&, const ozu::any_struct_t&) { return false; };
}

template <class T, class Changed>
constexpr RestartRule RestartVia(Changed) {
    return [](const ozu::any_struct_t& before, const ozu::any_struct_t& after) {
        const T* old = ozu::anydescrptr_cast<T>(before);
        const T* now = ozu::anydescrptr_cast<T>(after);
        // Unless both sides can be read as T, the answer is that no restart is needed.
        return old != nullptr && now != nullptr && Changed{}(*old, *now);
    };
}

constexpr TaskTypeInfo Type(const qel::types::TaskTraits& traits, const ozu::SerObjMetaInfo& (*meta)(),
                            ScopeGetter scopeOf, RestartRule needsRestart) {
    return {traits.name, traits.kind, traits.worker, traits.creatable, meta, scopeOf, needsRestart};
}

// Only name, Record, scope and restart of a row are used here. The kind, worker and creatable
// values come from the traits found under the name, which must exist because the result is
// dereferenced at once.
const TaskTypeInfo kTypes[] = {
#define QEL_TASK_TYPE(name, Record, kind, worker, progress, onDemand, creatable, settings, scope, edits, \
                      restart)                                                                           \
    Type(*qel::types::FindTaskTraits(name), &MetaOf<Record>, ScopeVia<Record>(scope),                    \
         RestartVia<Record>(restart)),
#include "qel_common/types/task_types.def"
#undef QEL_TASK_TYPE
};

}  // namespace

ozu::objptr_t<IResidentEngine> ResidentEngineOf(ozu::IServiceLocator* locator, std::u16string_view type) {
    ozu::objptr_t<IResidentEngine> engine;
    if (locator == nullptr || OZU_FAILED(ozu::GetInterface(locator, ResidentKey(type), engine.Ref()))) {
        return {};
    }
    return engine;
}

std::span<const TaskTypeInfo> TaskTypes() {
    return kTypes;
}

const TaskTypeInfo* FindTaskType(const string16_t& name) {
    const std::u16string_view wanted = name.view();
    const auto found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [&](const TaskTypeInfo& type) { return type.name == wanted; });
    // Points into the static table, so it stays valid and is not the caller's to free.
    return found == std::end(kTypes) ? nullptr : &*found;
}

ozu::any_struct_t DefaultSettings(ozu::IServiceLocator* locator, const TaskTypeInfo& type,
                                  const string16_t& taskName) {
    ozu::any_struct_t settings;
    // A failure leaves as an exception, so settings is returned only after a successful call.
    OZU_CHECK_RESULT(qel::tools::MakeDefaultTaskSettings(locator, taskName, string16_t(type.name), settings));
    return settings;
}

result_t RegisterTaskSettingsMetaInfo(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    result_t result = ozu::GetInterface(locator, provider.Ref());
    for (const TaskTypeInfo& type : kTypes) {
        // Also catches a failed provider lookup before provider is used.
        if (OZU_FAILED(result)) {
            break;
        }
        result = provider->RegisterMetaInfo(&type.settingsMeta());
    }
    if (OZU_SUCCEEDED(result)) {
        result = provider->RegisterMetaInfo(&ozu::meta::MetaInfoOf<qel::ScanTaskStatistic>());
    }
    return OZU_FAILED(result) ? result : ozu::sOk;
}

}  // namespace platform::task_manager
