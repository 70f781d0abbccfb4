#include "product_bl/settings_import/settings_import.h"

#include <cerrno>
#include <sstream>
#include <string_view>

#include "ozu/exceptions/manage_exception.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/supervisor/version.h"
#include "qel_common/tools/product_files/product_files.h"
#include "version/product_version.h"

namespace qel {
namespace {

using settings::SettingsChangeList;

// The version line of an export: the product version that wrote it.
constexpr std::string_view kVersion = "Version";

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
        OZU_TRACE(tracer.get(), ozu::eTraceError,
                  "Cannot read settings from file " << path << ": " << tools::MaskCredentials(e.what()));
        return ozu::eFail;
    }
    return Split(all);
}

result_t SettingsImport::Split(const SettingsChangeList& all) {
    struct Part {
        std::string_view section;
        SettingsChangeList list;
        ozu::types::serid_t id;
    };
    Part parts[] = {
        {"AppSettings.", {}, ozu::meta::Described<settings::AppSettings>::kId},
        {"ContainerSettings.", {}, ozu::meta::Described<settings::ContainerSettings>::kId},
        {"NetSettings.", {}, ozu::meta::Described<settings::NetSettings>::kId},
    };
    for (Part& part : parts) {
        part.list.serId = part.id;
        part.list.replace = true;  // each part describes its record whole
    }
    for (const auto& change : all.changes) {
        const std::string_view name = change.name.view();
        if (name == kVersion) {
            if (IsNewerThanTheProduct(change.value)) {
                return ozu::eInvalidVersion;
            }
            continue;
        }
        Part* owner = nullptr;
        for (Part& part : parts) {
            if (name.starts_with(part.section) && name.size() > part.section.size()) {
                owner = &part;
                break;
            }
        }
        if (owner == nullptr) {
            return ozu::eOutOfRange;
        }
        const std::string_view key = name.substr(owner->section.size());
        owner->list.changes.push_back({ozu::types::string8_t(key.data(), key.size()), change.value});
    }
    m_appSettings = std::move(parts[0].list);
    m_containerSettings = std::move(parts[1].list);
    m_netSettings = std::move(parts[2].list);
    return ozu::sOk;
}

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
    if (OZU_SUCCEEDED(result) && !IsEmpty(m_containerSettings)) {
        result = containers.ImportContainerSettings(m_containerSettings, messages);
    }
    return result;
}

}  // namespace qel
