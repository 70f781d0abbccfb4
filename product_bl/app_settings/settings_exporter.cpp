#include "product_bl/app_settings/settings_exporter.h"

#include <sstream>
#include <string_view>

#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "product_bl/app_settings/settings_xml.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/tools/product_files/product_files.h"

namespace qel {

using settings::ExportedSettings;
using settings::SettingsChangeList;

result_t RegisterExportedSettingsMetaInfo(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    if (const result_t r = ozu::GetInterface(locator, provider.Ref()); OZU_FAILED(r)) {
        return r;
    }
    return provider->RegisterMetaInfo(&ozu::meta::MetaInfoOf<ExportedSettings>());
}

SettingsExporter::SettingsExporter(ozu::IServiceLocator* locator, const AppSettingsHandler& handler,
                                   std::string path)
    : ObjectRootEx(locator), m_handler(handler), m_path(std::move(path)) {}

result_t SettingsExporter::Export() {
    try {
        ExportedSettings exported;
        if (const result_t r = m_handler.GetExportedSettings(exported); OZU_FAILED(r)) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), "m_handler.GetExportedSettings(exported)", r,
                                    "Cannot get the settings to export");
            return r;
        }
        std::ostringstream text;
        tools::WriteSettings(GetServiceLocator(), tools::MakeAnyStruct(GetServiceLocator(), exported), {},
                             text);
        // The file holds the proxy's credentials; the service's file mask keeps it the service's alone.
        const result_t r = tools::WriteProductFile(m_path, text.str());
        if (OZU_FAILED(r)) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), "tools::WriteProductFile(m_path, text)", r,
                                    "Cannot write " << m_path);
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
          types::EventName::ContainerSettingsChanged}) {
        filter.AddEventType(type, true);
    }
    return filter;
}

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
        OZU_TRACE(tracer.get(), ozu::eTraceError,
                  "Cannot read settings from file " << path << ": " << tools::MaskCredentials(e.what()));
        return ozu::eFail;
    }
    struct Part {
        std::string_view section;
        SettingsChangeList& list;
        ozu::types::serid_t id;
    };
    const Part parts[] = {
        {"AppSettings.", m_appSettings, ozu::meta::Described<settings::AppSettings>::kId},
        {"ContainerSettings.", m_containerSettings, ozu::meta::Described<settings::ContainerSettings>::kId},
        {"NetSettings.", m_netSettings, ozu::meta::Described<settings::NetSettings>::kId},
    };
    for (const Part& part : parts) {
        part.list = SettingsChangeList{};
        part.list.serId = part.id;
        part.list.replace = true;  // each part describes its record whole
    }
    for (const auto& change : all.changes) {
        const std::string_view name = change.name.view();
        for (const Part& part : parts) {
            if (name.starts_with(part.section)) {
                const std::string_view key = name.substr(part.section.size());
                part.list.changes.push_back({ozu::types::string8_t(key.data(), key.size()), change.value});
                break;
            }
        }
    }
    return ozu::sOk;
}

result_t SettingsImport::ImportInitial(IAppSettingsHandler& handler, ValidationMessages& messages) const {
    if (IsEmpty(m_appSettings)) {
        return ozu::sFalse;
    }
    return handler.ImportAppSettings(m_appSettings, {types::Initiator::Product, {}, false}, messages);
}

result_t SettingsImport::ImportFinal(INetSettingsHandler& net, IContainerSettingsHandler& containers,
                                     ValidationMessages& messages) const {
    result_t result = ozu::sFalse;
    if (!IsEmpty(m_netSettings)) {
        result = net.ImportNetSettings(m_netSettings, messages);
    }
    if (OZU_SUCCEEDED(result) && !IsEmpty(m_containerSettings)) {
        result = containers.ImportContainerSettings(m_containerSettings, messages);
    }
    return result;
}

}  // namespace qel
