#include "platform/app_info/app_info_provider.h"

#include <filesystem>

#include "localization/msg.h"
#include "platform/scanner/signatures.h"
#include "platform/task_manager/task_types.h"
#include "product_bl/app_settings/app_settings_provider.h"
#include "product_bl/tools/maintenance_tools.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/tools/product_paths/product_paths.h"

namespace platform {
namespace {

constexpr std::int64_t kPosixEpochInTicks = 116'444'736'000'000'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Why a component is not available.
constexpr std::uint32_t kNotInThisProduct = 9;  // this product has no such component
constexpr std::uint32_t kNotInContainer = 10;

// The resident task kind whose engine is each protection component, in the order of the record's
// components; an empty kind has no task.
constexpr std::u16string_view kComponentKinds[] = {
    u"OAS",     u"",    u"OAFIM", u"Firewall", u"EncryptionGuard",  u"WTP",
    u"DeviceControl", u"RDS", u"NTP",   u"BehaviorDetection", u"AppControl",
};
static_assert(std::size(kComponentKinds) == qel::AppInfo::kComponentCount - 1);

// "major.minor" of a version text.
std::string MajorMinor(const ozu::types::string8_t& version) {
    const std::string text(version.data(), version.size());
    const std::size_t first = text.find('.');
    return first == std::string::npos ? text : text.substr(0, text.find('.', first + 1));
}

bool HoldsRegularFile(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

}  // namespace

AppInfoProvider::AppInfoProvider(ozu::IServiceLocator* locator, std::string dumps, std::string bases)
    : m_locator(locator), m_dumps(std::move(dumps)), m_bases(std::move(bases)) {}

result_t AppInfoProvider::GetAppInfo(qel::AppInfo& info) const {
    ozu::objptr_t<qel::IStartupDataProvider> startup;
    const result_t found = ozu::GetInterface(m_locator, startup.Ref());
    if (OZU_FAILED(found)) {
        return found;
    }
    const qel::loader::StartupData& data = startup->GetStartupData();
    qel::AppInfo gathered;
    gathered.name.id = qel::Msg::QelProductTitle1;
    qel::TrMessage::Param version;
    version.text = ozu::types::string8_t(MajorMinor(data.version).c_str());
    gathered.name.params.push_back(std::move(version));
    gathered.version = data.version;
    std::int64_t installed = 0;
    if (OZU_SUCCEEDED(qel::tools::ReadInstallDate(installed))) {
        gathered.installationTime = installed + kPosixEpochInTicks;
    }
    ozu::objptr_t<qel::INonRemoteAppSettingsProvider> settings;
    qel::settings::AppSettings appSettings;
    if (OZU_SUCCEEDED(ozu::GetInterface(m_locator, settings.Ref())) &&
        OZU_SUCCEEDED(settings->GetShadowedAppSettings(appSettings))) {
        gathered.ixaState = static_cast<std::uint32_t>(appSettings.useIXA);
    }
    for (std::size_t i = 0; i < std::size(kComponentKinds); ++i) {
        auto& component = gathered.components[i];
        const auto engine = kComponentKinds[i].empty()
                                ? ozu::objptr_t<task_manager::IResidentEngine>()
                                : task_manager::ResidentEngineOf(m_locator, kComponentKinds[i]);
        if (data.containerMode) {
            component.state = kNotInContainer;
        } else if (!engine) {
            component.state = kNotInThisProduct;
        } else {
            component.state = engine->Availability();
            component.running = engine->Protecting();
        }
    }
    gathered.crashDumpGenerated = HoldsRegularFile(m_dumps);
    // The scanning engine's databases are its signature lists; their release is the newest one's.
    scanner::Signatures signatures;
    signatures.LoadFolder(m_bases, nullptr);
    if (signatures.ReleaseTime() > 0) {
        gathered.basesLoaded = 1;
        gathered.basesReleaseTime = signatures.ReleaseTime() * kTicksPerSecond + kPosixEpochInTicks;
        gathered.basesUpdateTime = gathered.basesReleaseTime;
    }
    info = std::move(gathered);
    return ozu::sOk;
}

std::string CrashDumpFolder() {
    return std::string(qel::tools::kDataDirectory.c_str()) + "common/dumps";
}

result_t CreateAppInfoProvider(ozu::IServiceLocator* locator, std::string dumps, std::string bases,
                               qel::IAppInfoProvider** out) {
    *out = new ozu::Object<AppInfoProvider, ozu::SimpleObjectFactory>(locator, std::move(dumps),
                                                                      std::move(bases));
    return ozu::sOk;
}

}  // namespace platform
