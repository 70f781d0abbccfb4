#include "product_bl/app_settings/settings_exporter.h"

#include <sstream>

#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/tools/settings_xml/settings_xml.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kWriteCheck[] = "tools::WriteProductFile(m_path, text)";

}  // namespace

using settings::ExportedSettings;

result_t RegisterExportedSettingsMetaInfo(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    if (const result_t r = ozu::GetInterface(locator, provider.Ref()); OZU_FAILED(r)) {
        return r;
    }
    const result_t r = provider->RegisterMetaInfo(&ozu::meta::MetaInfoOf<settings::ExportedTaskSettings>());
    return OZU_FAILED(r) ? r : provider->RegisterMetaInfo(&ozu::meta::MetaInfoOf<ExportedSettings>());
}

SettingsExporter::SettingsExporter(ozu::IServiceLocator* locator, const AppSettingsHandler& handler,
                                   std::string path)
    : ObjectRootEx(locator), m_handler(handler), m_path(std::move(path)) {}

result_t SettingsExporter::Export() {
    try {
        ExportedSettings exported;
        if (const result_t r = OZU_TRACE_CHECK_RESULT(GetTracer(), m_handler.GetExportedSettings(exported),
                                                      "Cannot get the settings to export");
            OZU_FAILED(r)) {
            return r;
        }
        // The tasks go with them, those the administrator made, with the settings and schedule of each;
        // the task manager's bundle is taken for its tasks only, the application part above being the
        // whole one.
        ozu::objptr_t<IQelTaskManager> tasks;
        if (OZU_SUCCEEDED(ozu::GetInterface(GetServiceLocator(), tasks.Ref()))) {
            ozu::any_struct_t bundle;
            const result_t r = OZU_TRACE_CHECK_RESULT(GetTracer(), tasks->ExportSettings(bundle),
                                                      "Cannot get the task settings to export");
            if (OZU_FAILED(r)) {
                return r;
            }
            exported.tasks = std::move(ozu::anydescrptr_cast<ExportedSettings>(bundle)->tasks);
        }
        std::ostringstream text;
        tools::WriteSettings(GetServiceLocator(), tools::MakeAnyStruct(GetServiceLocator(), exported), {},
                             text);
        // The file holds the proxy's credentials; the service's file mask keeps it the service's alone.
        const result_t r = tools::WriteProductFile(m_path, text.str());
        if (OZU_FAILED(r)) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), kWriteCheck, r, "Cannot write " << m_path);
        }
        return r;
    } catch (...) {
        return ozu::ManageException(GetServiceLocator(), "Cannot export settings: ");
    }
}

result_t SettingsExporter::OnMessageReceive(const Event&) {
    return Export();
}

result_t SettingsExporter::GetReceiverName(ozu::types::string16_t& name) {
    name = u"SettingsExporter";
    return ozu::sOk;
}

EventFilter SettingsExporterFilter() {
    EventFilter filter;
    for (const auto type :
         {types::EventName::ApplicationSettingsChanged, types::EventName::NetworkSettingsChanged,
          types::EventName::ContainerSettingsChanged, types::EventName::TaskSettingsChanged,
          types::EventName::TaskScheduleChanged, types::EventName::TaskCreated,
          types::EventName::TaskDeleted}) {
        filter.AddEventType(type, true);
    }
    return filter;
}

}  // namespace qel
