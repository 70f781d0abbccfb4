/*
 * Turns one flat list of dotted names into parts, then checks and applies them. Split sorts the
 * entries by prefix into the application, container and network parts and one part for each task;
 * Load does the same from a file. The checks merge each part into the current record and throw the
 * result away, so they change no setting. The import calls work on the parts that Split kept, so
 * Split or Load must have succeeded first, and the caller runs the checks before them. Tasks are
 * merged again at import, since their state may have moved on.
 */
#include "product_bl/settings_import/settings_import.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/supervisor/version.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/tools/task_defaults/task_defaults.h"
#include "qel_common/tools/threat_values/threat_values.h"
#include "version/product_version.h"

namespace qel {
namespace {

using settings::SettingsChangeList;

// The version line of an export: the product version that wrote it.
constexpr std::string_view kVersion = "Version";
// The task parts: Tasks.<item>.Name, Tasks.<item>.Type and Tasks.<item>.Settings.<setting>.
constexpr std::string_view kTasks = "Tasks.";
constexpr std::string_view kTaskName = "Name";
constexpr std::string_view kTaskType = "Type";
constexpr std::string_view kTaskSettings = "Settings.";
constexpr std::string_view kTaskSchedule = "Schedule.";

ozu::types::string16_t Utf16(const ozu::types::string8_t& text) {
    ozu::types::string16_t wide;
    if (OZU_FAILED(ozu::text::Utf8ToUtf16({text.data(), text.data() + text.size()}, wide, 0))) {
        throw std::bad_alloc();
    }
    return wide;
}

// Strictly newer only: an export of the product's own version is accepted, one whose build alone
// is higher is not.
bool IsNewerThanTheProduct(const ozu::types::string8_t& text) {
    const supervisor::Version product(version::kMajor, version::kMinor, version::kPatch, version::kBuild);
    return tools::ParseVersion(std::string(text.view())) > product;
}

// Whether the part applies to the record the handler gives, without changing the record.
template <class Get>
result_t CheckPart(ozu::IServiceLocator* locator, const SettingsChangeList& part, Get get,
                   ValidationMessages& messages) {
    if (IsEmpty(part)) {
        return ozu::sOk;
    }
    ozu::any_struct_t current;
    if (const result_t r = get(current); OZU_FAILED(r)) {
        return r;
    }
    ozu::any_struct_t merged;
    // Validation runs first, and the merge is skipped when it fails. Both failures become
    // eOutOfRange, with messages passed to both calls for the details, while a failure to read the
    // record keeps its own code.
    if (OZU_FAILED(tools::ValidateChangeList(part, messages)) ||
        OZU_FAILED(tools::UpdateSettings(locator, current, part, merged, messages))) {
        return ozu::eOutOfRange;
    }
    return ozu::sOk;
}

}  // namespace

result_t SettingsImport::Load(ozu::IServiceLocator* locator, const std::string& path) {
    std::string text;
    if (const result_t r = tools::ReadProductFile(path, text); OZU_FAILED(r)) {
        // A missing file reads as an empty list that would replace everything: nothing to import.
        return r == ozu::eFileNotFound ? ozu::sFalse : r;
    }
    SettingsChangeList all;
    all.replace = true;
    try {
        std::istringstream stream(text);
        tools::ReadIniImpl(nullptr, stream, std::string(), all);
    } catch (const std::exception& e) {
        ozu::objptr_t<ozu::ITracer> tracer;
        (void)ozu::GetInterface(locator, tracer.Ref());
        // The parser's text may quote a line of the file, so credentials are masked before it is
        // traced.
        OZU_TRACE(tracer.get(), ozu::eTraceError,
                  "Cannot read settings from file " << path << ": " << tools::MaskCredentials(e.what()));
        return ozu::eFail;
    }
    return Split(all);
}

// Works on locals and sets the members only at the end, so a refused list leaves the parts of an
// earlier call as they were. One entry that fits nowhere refuses the whole list.
result_t SettingsImport::Split(const SettingsChangeList& all) {
    struct Part {
        std::string_view section;
        SettingsChangeList list;
        ozu::types::serid_t id;
    };
    // The order counts: the parts are moved out by index at the end.
    Part parts[] = {
        {"AppSettings.", {}, ozu::meta::Described<settings::AppSettings>::kId},
        {"ContainerSettings.", {}, ozu::meta::Described<settings::ContainerSettings>::kId},
        {"NetSettings.", {}, ozu::meta::Described<settings::NetSettings>::kId},
    };
    for (Part& part : parts) {
        part.list.serId = part.id;
        part.list.replace = true;  // each part describes its record whole
    }
    // The tasks by their item names, in the order they come.
    std::vector<std::pair<std::string_view, TaskPart>> tasks;
    for (const auto& change : all.changes) {
        const std::string_view name = change.name.view();
        if (name == kVersion) {
            if (IsNewerThanTheProduct(change.value)) {
                return ozu::eInvalidVersion;
            }
            continue;
        }
        if (name.starts_with(kTasks)) {
            const std::string_view rest = name.substr(kTasks.size());
            // Tasks.a.Settings.B splits into the item a and the key Settings.B. A name with no
            // second dot, such as Tasks.a, or with an empty item, such as Tasks..Name, is refused.
            const size_t dot = rest.find('.');
            if (dot == 0 || dot == std::string_view::npos) {
                return ozu::eOutOfRange;
            }
            const std::string_view item = rest.substr(0, dot);
            const std::string_view key = rest.substr(dot + 1);
            auto task =
                std::find_if(tasks.begin(), tasks.end(), [&](const auto& t) { return t.first == item; });
            if (task == tasks.end()) {
                // insert may move the elements, so the iterator is taken from its result. The item
                // is a view into the caller's list, which outlives this vector.
                task = tasks.insert(tasks.end(), {item, TaskPart{}});
                task->second.settings.replace = true;
            }
            if (key == kTaskName) {
                task->second.name = Utf16(change.value);
            } else if (key == kTaskType) {
                task->second.type = Utf16(change.value);
            } else if (key.starts_with(kTaskSettings) && key.size() > kTaskSettings.size()) {
                const std::string_view setting = key.substr(kTaskSettings.size());
                task->second.settings.changes.push_back(
                    {ozu::types::string8_t(setting.data(), setting.size()), change.value});
            } else if (key.starts_with(kTaskSchedule) && key.size() > kTaskSchedule.size()) {
                const std::string_view field = key.substr(kTaskSchedule.size());
                task->second.schedule.changes.push_back(
                    {ozu::types::string8_t(field.data(), field.size()), change.value});
            } else {
                // An unknown key, or Settings. and Schedule. with nothing after the dot, ends
                // here.
                return ozu::eOutOfRange;
            }
            continue;
        }
        Part* owner = nullptr;
        for (Part& part : parts) {
            // Each section ends in a dot and none begins another, so one part at most can match; a
            // bare section name matches none.
            if (name.starts_with(part.section) && name.size() > part.section.size()) {
                owner = &part;
                break;
            }
        }
        if (owner == nullptr) {
            return ozu::eOutOfRange;
        }
        // Only the section goes: NetSettings.A.B is kept as A.B, with its inner dot.
        const std::string_view key = name.substr(owner->section.size());
        owner->list.changes.push_back({ozu::types::string8_t(key.data(), key.size()), change.value});
    }
    std::vector<TaskPart> taskParts;
    for (auto& [item, task] : tasks) {
        // A task is named once: two parts of one task would leave it to the order which one holds.
        const bool named = !task.name.empty() && !task.type.empty();
        // Item names only group the lines, and the task's own name decides: items a and b that
        // both name the task Scan are refused.
        if (!named || std::any_of(taskParts.begin(), taskParts.end(),
                                  [&](const TaskPart& other) { return other.name == task.name; })) {
            return ozu::eOutOfRange;
        }
        taskParts.push_back(std::move(task));
    }
    // All entries have passed by now, so the four members change together.
    m_appSettings = std::move(parts[0].list);
    m_containerSettings = std::move(parts[1].list);
    m_netSettings = std::move(parts[2].list);
    m_tasks = std::move(taskParts);
    return ozu::sOk;
}

// Shared by the check and the import: finds the task's settings, or the defaults of its type, then
// merges the part into them. exists tells the import whether to change the task or to create it.
result_t SettingsImport::MergeTask(ozu::IServiceLocator* locator, IQelTaskManager& tasks,
                                   const TaskPart& part, ozu::any_struct_t& merged, bool& exists,
                                   ValidationMessages& messages) const {
    core::TaskInfo info;
    result_t r = tasks.GetTaskInfo(part.name, info, {});
    exists = OZU_SUCCEEDED(r);
    ozu::any_struct_t current;
    if (exists) {
        // A task keeps its type: a part of the same name with another type is refused, not
        // converted.
        if (info.taskType != part.type) {
            return ozu::eOutOfRange;
        }
        // A task that runs on demand takes settings only while stopped: refused while the import is
        // still checked, before any part of it is applied.
        if (info.taskState != types::TaskState::Stopped && tools::IsOnDemandTaskType(info.taskType)) {
            return task_manager::kInvalidTaskState;
        }
        r = tasks.GetSettings(part.name, current);
    } else if (r == ozu::eNotFound) {
        // A task of a type that the task manager does not make (or does not know) cannot come back.
        r = tools::MakeDefaultTaskSettings(locator, part.name, part.type, current);
        if (OZU_FAILED(r)) {
            return ozu::eOutOfRange;
        }
    }
    // Catches a failed lookup other than eNotFound, which the result for the defaults has
    // replaced, and a failed read of the settings.
    if (OZU_FAILED(r)) {
        return r;
    }
    if (current.meta() == nullptr) {
        return ozu::eOutOfRange;
    }
    // A copy, since the part is const and Split cannot know the record type: it depends on the
    // task's type and is read from current.
    settings::SettingsChangeList named = part.settings;
    named.serId = current.meta()->id;
    if (OZU_FAILED(tools::UpdateSettings(locator, current, named, merged, messages))) {
        return ozu::eOutOfRange;
    }
    return ozu::sOk;
}

result_t SettingsImport::CheckTasks(ozu::IServiceLocator* locator, IQelTaskManager& tasks,
                                    ValidationMessages& messages) const {
    try {
        for (const TaskPart& part : m_tasks) {
            // Trial values, dropped after each task; the first task that does not merge ends the
            // check.
            ozu::any_struct_t merged;
            bool exists = false;
            OZU_RETURN_IF_FAILED(MergeTask(locator, tasks, part, merged, exists, messages));
        }
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(locator, "Cannot check the imported task settings: ");
    }
}

result_t SettingsImport::ImportTasks(ozu::IServiceLocator* locator, IQelTaskManager& tasks,
                                     ValidationMessages& messages) const {
    try {
        // What a list without tasks gives: nothing was imported.
        result_t result = ozu::sFalse;
        for (const TaskPart& part : m_tasks) {
            ozu::any_struct_t merged;
            bool exists = false;
            OZU_RETURN_IF_FAILED(MergeTask(locator, tasks, part, merged, exists, messages));
            SettingsValidationResult validation;
            // An existing task gets the change list itself, and merged is not used; a new one has
            // no record to change, so it is created from the defaults with the part merged in.
            if (exists) {
                result = tasks.SetSettings2(part.name, part.settings, validation, {});
            } else {
                core::TaskInfo info;
                info.taskName = part.name;
                info.taskType = part.type;
                info.settings = std::move(merged);
                result = tasks.CreateTask(info, validation, {});
            }
            // Copied before the result is looked at, so that a refusal still brings its reasons to
            // the caller.
            for (const TrMessage& message : validation.messages) {
                messages.push_back(message);
            }
            if (OZU_FAILED(result)) {
                return result;
            }
            // An export of an earlier version may have no schedules: the task keeps the one it has.
            if (!IsEmpty(part.schedule)) {
                result = tasks.SetSchedule(part.name, part.schedule, messages, {});
                if (OZU_FAILED(result)) {
                    return result;
                }
            }
        }
        return result == ozu::sFalse ? ozu::sFalse : ozu::sOk;
    } catch (...) {
        return ozu::ManageException(locator, "Cannot import the task settings: ");
    }
}

// Takes one part after another, and the first that fails ends the check, so messages may not cover
// the later parts.
result_t SettingsImport::Check(ozu::IServiceLocator* locator, const IAppSettingsHandler& app,
                               const INetSettingsHandler& net, const IContainerSettingsHandler& containers,
                               ValidationMessages& messages) const {
    try {
        result_t r = CheckPart(
            locator, m_appSettings, [&](ozu::any_struct_t& current) { return app.GetAppSettings(current); },
            messages);
        if (OZU_SUCCEEDED(r)) {
            r = CheckPart(
                locator, m_netSettings,
                [&](ozu::any_struct_t& current) { return net.GetNetSettings(current); }, messages);
        }
        if (OZU_SUCCEEDED(r)) {
            r = CheckPart(
                locator, m_containerSettings,
                [&](ozu::any_struct_t& current) { return containers.GetContainerSettings(current); },
                messages);
        }
        return r;
    } catch (...) {
        return ozu::ManageException(locator, "Cannot check the imported settings: ");
    }
}

result_t SettingsImport::ImportInitial(IAppSettingsHandler& handler, ValidationMessages& messages,
                                       bool statementAccepted) const {
    // An empty part never reaches the handler: it is marked as a replacement and names no setting.
    // sFalse tells the caller that there was nothing to import.
    if (IsEmpty(m_appSettings)) {
        return ozu::sFalse;
    }
    return handler.ImportAppSettings(m_appSettings, {types::Initiator::Product, {}, statementAccepted},
                                     messages);
}

result_t SettingsImport::ImportFinal(INetSettingsHandler& net, IContainerSettingsHandler& containers,
                                     ValidationMessages& messages) const {
    result_t result = ozu::sFalse;
    if (!IsEmpty(m_netSettings)) {
        result = net.ImportNetSettings(m_netSettings, messages);
    }
    // With no network part result is still sFalse, which is a success, so the container settings
    // are imported alone; a network failure stops here.
    if (OZU_SUCCEEDED(result) && !IsEmpty(m_containerSettings)) {
        result = containers.ImportContainerSettings(m_containerSettings, messages);
    }
    return result;
}

}  // namespace qel
