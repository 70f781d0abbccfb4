/*
 * Links task type names to the settings records that hold their options, and edits the scan scope
 * inside such a record. One table, expanded at compile time from task_types.def, serves two
 * searches: by type name for the record id, and by record id for the function that reaches the
 * editable scope. ModifyScanSettings sends each change to the path or the exclusion editor, which
 * finds the scope anew and then works on one of its two lists. All edits are made in place in the
 * caller's holder.
 */
#include "qel_common/task_settings_tools/task_settings_tools.h"

#include <sstream>
#include <unordered_map>

#include "ozu/text/convert.h"
#include "qel_common/settings/task_settings_records.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/tools/hex_text/hex_text.h"
#include "qel_common/types/task_types.h"

namespace qel::tools {
namespace {

constexpr char kSource[] = "qel_common/task_settings_tools";

using ozu::meta::Described;
using TaskTypeTable = std::unordered_map<TaskType, ozu::types::serid_t, Utf16TextHash>;

// A task type's settings record, and the scan scope in it that the settings command edits.
struct TypeRecord {
    std::u16string_view type;
    ozu::types::serid_t id;
    // Set in each row, so it can be called unchecked; it is the result that may be null, when the
    // type has no editable scope or the holder does not cast to the record.
    settings::ScanScope* (*editedScope)(ozu::any_struct_t& settings);
};

// Chosen when the scope argument is a literal nullptr, because this overload is more specialised
// than the generic one below. Its function ignores the settings.
template <class T>
constexpr TypeRecord Row(std::u16string_view type, std::nullptr_t) {
    return {type, Described<T>::kId, [](ozu::any_struct_t&) -> settings::ScanScope* { return nullptr; }};
}

// Get must be a callable type without state: only its type is used, and Get{} makes a fresh one
// inside the lambda. The lambda therefore captures nothing and can convert to the plain function
// pointer that TypeRecord stores.
template <class T, class Get>
constexpr TypeRecord Row(std::u16string_view type, Get) {
    return {type, Described<T>::kId, [](ozu::any_struct_t& settings) -> settings::ScanScope* {
                T* record = ozu::anydescrptr_cast<T>(settings);
                return record == nullptr ? nullptr : Get{}(*record);
            }};
}

// A scope the settings command does not edit is none to it.
#define QEL_EDITED_SCOPE_ScopeEdits(scope) scope
// Discards the scope a row names, so that the nullptr overload of Row is picked whatever stands in
// that column.
#define QEL_EDITED_SCOPE_NoScopeEdits(scope) nullptr

// Each QEL_TASK_TYPE line of the .def becomes one row, in the order of that file. Only name,
// Record, scope and edits are used here; the edits word must be one of the two macro suffixes
// above or the row does not compile.
constexpr TypeRecord kRecords[] = {
#define QEL_TASK_TYPE(name, Record, kind, worker, progress, onDemand, creatable, settable, scope, edits, \
                      restart)                                                                           \
    Row<settings::Record>(name, QEL_EDITED_SCOPE_##edits(scope)),
#include "qel_common/types/task_types.def"
#undef QEL_TASK_TYPE
};

#undef QEL_EDITED_SCOPE_ScopeEdits
#undef QEL_EDITED_SCOPE_NoScopeEdits

const TaskTypeTable& TaskTypes() {
    static const TaskTypeTable table = [] {
        TaskTypeTable types;
        for (const TypeRecord& row : kRecords) {
            // emplace keeps the entry already there, so if a name came twice the first row would
            // win.
            types.emplace(TaskType(row.type), row.id);
        }
        return types;
    }();
    return table;
}

// The scan scope that the settings command edits in settings of a task type, or null.
qel::settings::ScanScope* ScopeOf(ozu::any_struct_t& settings) {
    // The loop below reads meta()->id, so an empty holder has to leave first; the editors turn
    // this null into eInvalidArgument.
    if (settings.meta() == nullptr || settings.get() == nullptr) {
        return nullptr;
    }
    // Rows may share a record id. The first match decides, even if its scope is null and a later
    // row's is not, so such rows have to agree.
    for (const TypeRecord& row : kRecords) {
        if (row.id == settings.meta()->id) {
            return row.editedScope(settings);
        }
    }
    return nullptr;
}

// Erases every entry whose path is value; 0x8000004C when there was none.
template <class List>
result_t RemoveByPath(List& list, const ozu::types::string8_t& value) {
    bool erased = false;
    // erase already returns the next entry, so the iterator advances only when nothing was erased.
    // Deleting "/a" from "/a", "/b", "/a" leaves "/b" and succeeds; deleting it once more gives
    // eNotFound.
    for (auto it = list.begin(); it != list.end();) {
        if (it->path == value) {
            it = list.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    return erased ? ozu::sOk : ozu::eNotFound;
}

// Switches on the first entry whose path is value, or appends made(); 0x8000004B when appending throws.
template <class List, class Make>
result_t AddByPath(List& list, const ozu::types::string8_t& value, Make&& made) {
    for (auto& entry : list) {
        if (entry.path == value) {
            // Only the flag changes: the entry keeps its other fields, and made() is not called.
            entry.use = true;
            return ozu::sOk;
        }
    }
    // made() runs inside the try as well, so a failure to build the entry is reported like a
    // failure to store it.
    try {
        list.push_back(made());
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

// Fields other than path, the use flag included, come from ScanArea's own defaults.
result_t AddScanArea(qel::settings::ScanScope& scope, const ozu::types::string8_t& value) {
    return AddByPath(scope.areas, value, [&] {
        qel::settings::ScanArea area;
        area.path = value;
        return area;
    });
}

// A new exclusion gets the single mask "*" and is switched on explicitly, whereas one already
// listed keeps the masks it has. Capturing by reference is fine because AddByPath runs the lambda
// before it returns.
result_t AddExclusion(qel::settings::ScanScope& scope, const ozu::types::string8_t& value) {
    return AddByPath(scope.exclusions, value, [&] {
        qel::settings::ScanExclusion exclusion;
        exclusion.path = value;
        exclusion.area_mask.push_back(ozu::types::string8_t("*"));
        exclusion.use = true;
        return exclusion;
    });
}

result_t ModifyPath(uint32_t action, const ozu::types::string8_t& value, ozu::any_struct_t& settings) {
    qel::settings::ScanScope* scope = ScopeOf(settings);
    if (scope == nullptr) {
        return ozu::eInvalidArgument;
    }
    switch (action) {
        case qel::settings::ScanSettingsChange::Add:
            return AddScanArea(*scope, value);
        case qel::settings::ScanSettingsChange::Delete:
            return RemoveByPath(scope->areas, value);
        default:
            return ozu::eInvalidArgument;
    }
}

result_t ModifyExclusion(uint32_t action, const ozu::types::string8_t& value, ozu::any_struct_t& settings) {
    qel::settings::ScanScope* scope = ScopeOf(settings);
    if (scope == nullptr) {
        return ozu::eInvalidArgument;
    }
    switch (action) {
        case qel::settings::ScanSettingsChange::Add:
            return AddExclusion(*scope, value);
        case qel::settings::ScanSettingsChange::Delete:
            return RemoveByPath(scope->exclusions, value);
        default:
            return ozu::eInvalidArgument;
    }
}

}  // namespace

// serid is written only on success, so a caller must check the result before using it.
result_t GetSettingsSerIdByTaskType(ozu::ITracer* tracer, const TaskType& type, ozu::types::serid_t& serid) {
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    const auto& table = TaskTypes();
    const auto found = table.find(type);
    if (found == table.end()) {
        return ozu::eNotFound;
    }
    serid = found->second;
    return ozu::sOk;
}

result_t CheckSettingsByTaskType(ozu::ITracer* tracer, const TaskType& type,
                                 const ozu::any_struct_t& settings) {
    OZU_TRACE_FUNCTION(
        tracer, ozu::eTraceDebug,
        "result_t qel::tools::CheckSettingsByTaskType(ozu::ITracer*, const TaskType&, const any_struct_t&)");
    ozu::types::serid_t serid = 0;
    if (const result_t result = OZU_TRACE_CHECK_RESULT_AT(
            tracer, kSource, __LINE__, GetSettingsSerIdByTaskType(tracer, type, serid),
            "Cannot get settings serid for type " << ozu::text::Utf16ToUtf8<std::string>(type));
        OZU_FAILED(result)) {
        return result;
    }
    // An empty holder counts as id 0, which is a mismatch as long as no record in the table has
    // that id.
    const ozu::types::serid_t held = settings.meta() != nullptr ? settings.meta()->id : 0;
    return held == serid ? ozu::sOk : ozu::eInvalidArgument;
}

result_t ModifyScanSettings(ozu::ITracer* tracer, const qel::settings::ScanSettingsChangeList& changes,
                            ozu::any_struct_t& settings) {
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // The scope is looked up per change, so an empty list succeeds even for settings without one.
    // Given "add /a, delete /b, add /c" with /b absent, /a stays, eNotFound is returned and /c is
    // never tried; a caller that needs all or nothing must edit a copy.
    for (const auto& change : changes) {
        result_t result = ozu::sOk;
        switch (change.kind) {
            case qel::settings::ScanSettingsChange::ScanPath:
                if (OZU_FAILED(
                        result = OZU_TRACE_CHECK_RESULT_AT(tracer, kSource, __LINE__,
                                                           ModifyPath(change.action, change.value, settings),
                                                           "Cannot modify path"))) {
                    return result;
                }
                break;
            case qel::settings::ScanSettingsChange::Exclusion:
                if (OZU_FAILED(result = OZU_TRACE_CHECK_RESULT_AT(
                                   tracer, kSource, __LINE__,
                                   ModifyExclusion(change.action, change.value, settings),
                                   "Cannot modify exclusion"))) {
                    return result;
                }
                break;
            default:
                return ozu::eInvalidArgument;
        }
    }
    return ozu::sOk;
}

ozu::types::string8_t SettingsToString(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings) {
    if (settings.get() == nullptr) {
        return ozu::types::string8_t();
    }
    try {
        std::ostringstream text;
        WriteSettings(locator, settings, {}, text);
        std::string written = text.str();
        // One line feed at most is removed: "a\n\n" becomes "a\n". The empty check comes first
        // because back() needs a character.
        if (!written.empty() && written.back() == '\n') {
            written.pop_back();
        }
        return ozu::types::string8_t(written.data(), written.size());
    } catch (...) {
        return ozu::types::string8_t();
    }
}

}  // namespace qel::tools
