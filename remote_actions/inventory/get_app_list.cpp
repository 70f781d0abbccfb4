/*
 * Reads the application inventory from the service and writes it straight to Out(), as labelled
 * text or as one JSON array. Exec fetches the whole list before it writes, so a failed call leaves
 * no partial output, then passes each application to PrintApplication or ApplicationJson. Both
 * take their labels from the same messages, so the JSON keys are the translated text labels.
 */
#include "remote_actions/inventory/get_app_list.h"

#include <json/value.h>

#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/protection/inventory.h"
#include "qel_common/tools/fs_process/fs_process.h"
#include "qel_common/types/enum_names.h"
#include "remote_actions/tasks/task_info_json.h"

namespace qel::remote_actions {
namespace {

std::string FileTypeName(std::uint32_t fileFormat) {
    return types::ToString(tools::GetAppControlFileType(fileFormat));
}

void PrintApplication(std::ostream& out, const ApplicationInfo& application) {
    out << TranslationInnards::Tr(Msg::ApplicationPath, 0);
    ozu::text::WriteUtf16(out, application.path);
    out << '\n' << TranslationInnards::Tr(Msg::ApplicationHash, 0);
    ozu::text::WriteUtf16(out, application.hash);
    out << '\n'
        << TranslationInnards::Tr(Msg::ApplicationType, 0) << FileTypeName(application.fileFormat) << '\n';
    out << TranslationInnards::Tr(Msg::ApplicationCategories, 0) << '[';
    // Empty before the first category and a comma from then on: categories A and B print as [A,
    // B], and none as [].
    const char* separator = "";
    for (const ozu::types::string16_t& category : application.categories) {
        out << separator;
        ozu::text::WriteUtf16(out, category);
        separator = ", ";
    }
    out << "]\n\n";
}

Json::Value ApplicationJson(const ApplicationInfo& application) {
    Json::Value object(Json::objectValue);
    object[TranslationInnards::Tr(Msg::ApplicationPath, 0)] = ozu::text::Utf16ToMultibyte(application.path);
    object[TranslationInnards::Tr(Msg::ApplicationHash, 0)] = ozu::text::Utf16ToMultibyte(application.hash);
    object[TranslationInnards::Tr(Msg::ApplicationType, 0)] = FileTypeName(application.fileFormat);
    // The reference is to the member just created inside object, so the appends below fill it in
    // place. Making it an array first gives an application without categories an empty array and
    // not null.
    Json::Value& categories = object[TranslationInnards::Tr(Msg::ApplicationCategories, 0)];
    categories = Json::Value(Json::arrayValue);
    for (const ozu::types::string16_t& category : application.categories) {
        categories.append(ozu::text::Utf16ToMultibyte(category));
    }
    return object;
}

}  // namespace

CommandResult GetAppList::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IInventoryInfoProvider> inventory;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, inventory.Ref()),
                     "Cannot get interface IInventoryInfoProvider");
    ApplicationList list;
    OZU_CHECK_RESULT(inventory->GetApplicationList(list), "Cannot get application list");
    // An empty inventory ends the command with no output in either mode, neither a count line nor
    // an empty JSON array.
    if (list.applications.empty()) {
        return {};
    }
    if (JsonOutput()) {
        Json::Value applications(Json::arrayValue);
        for (const ApplicationInfo& application : list.applications) {
            applications.append(ApplicationJson(application));
        }
        Out() << StyledJson(applications) << std::endl;
        return {};
    }
    // The inventory time and the count appear in the text form only; the JSON form is the bare
    // array.
    Out() << TrFormat(Msg::InventoryTime1, 0, control::LocalDateTimeText(list.inventoryTime)) << '\n'
          << TrFormat(Msg::ApplicationsCount1, 0, list.applications.size()) << "\n\n";
    for (const ApplicationInfo& application : list.applications) {
        PrintApplication(Out(), application);
    }
    return {};
}

}  // namespace qel::remote_actions
