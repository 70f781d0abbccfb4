/*
 * Fills one application information record by asking the services of the locator and a few files
 * in turn. The start-up data is required; any other source that is absent leaves its fields at
 * their defaults. The record is built in a local and moved to the caller at the end, so a failed
 * call changes nothing. No result is cached between calls, so the signature lists are loaded again
 * at each one.
 */
#include "platform/app_info/app_info_provider.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "install/install_paths.h"
#include "localization/msg.h"
#include "ozu/guid/guid.h"
#include "platform/scanner/scan_engine.h"
#include "platform/scanner/signatures.h"
#include "platform/task_manager/task_types.h"
#include "platform/update/update_service.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/app_settings/policy_manager.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/product_info/patches.h"
#include "qel_common/tools/date_files/date_files.h"

namespace platform {
namespace {

// Ticks are 100 ns long and counted from 1601-01-01; this is the count at 1970-01-01, added to
// turn a time since 1970 into a record time.
constexpr std::int64_t kPosixEpochInTicks = 116'444'736'000'000'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Why a component is not available.
constexpr std::uint32_t kNotInThisProduct = 9;  // this product has no such component
constexpr std::uint32_t kNotInContainer = 10;
// A policy of the administration server is in force.
constexpr std::uint32_t kManagedByPolicy = 1;

// The resident task kind whose engine is each protection component, in the order of the record's
// components; an empty kind has no task.
constexpr std::u16string_view kComponentKinds[] = {
    u"OAS",           u"",    u"OAFIM", u"Firewall",          u"EncryptionGuard", u"WTP",
    u"DeviceControl", u"RDS", u"NTP",   u"BehaviorDetection", u"AppControl",
};
// One component of the record has no entry here, so the loop in GetAppInfo leaves it at its
// default. The assertion stops the build when the record grows or shrinks without this table.
static_assert(std::size(kComponentKinds) == qel::AppInfo::kComponentCount - 1);

// "major.minor" of a version text.
std::string MajorMinor(const ozu::types::string8_t& version) {
    const std::string text(version.data(), version.size());
    const std::size_t first = text.find('.');
    return first == std::string::npos ? text : text.substr(0, text.find('.', first + 1));
}

// Looks at the folder's direct entries and stops at the first regular file. A folder that cannot
// be opened gives an empty iteration, so it counts as holding none.
bool HoldsRegularFile(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

// When the signatures built into the engine were released: when the file that carries them, this
// library, was made; 0 when that cannot be told.
std::int64_t BuiltInSignaturesTime() {
    Dl_info library{};
    struct stat file {};
    // The address of this very function makes dladdr name the binary that contains it, whatever
    // path it was loaded from; that file's modification time is the answer.
    if (::dladdr(reinterpret_cast<const void*>(&BuiltInSignaturesTime), &library) == 0 ||
        library.dli_fname == nullptr || ::stat(library.dli_fname, &file) != 0) {
        return 0;
    }
    return file.st_mtim.tv_sec;
}

// The update component's state, with the update it speaks of.
void ReadUpdateState(ozu::IServiceLocator* locator, qel::AppInfo& info) {
    using qel::types::ProductUpdateStatus;
    ozu::objptr_t<qel::IProductUpdateStateProvider> states;
    qel::ProductUpdateState state;
    if (OZU_FAILED(ozu::GetInterface(locator, states.Ref())) ||
        OZU_FAILED(states->GetProductUpdateState(state))) {
        return;  // no update component: the state is unknown
    }
    info.updateState = static_cast<std::uint32_t>(state.state);
    // The state decides which patch the version is taken from: a downloaded update is looked up
    // among the applicable patches, a failed one among those whose installation failed. For the
    // other states this value is not used, as the list is not fetched.
    const qel::types::PatchState::Type wanted = state.state == ProductUpdateStatus::UpdateDownloaded
                                                    ? qel::types::PatchState::Applicable
                                                    : qel::types::PatchState::InstallFailed;
    ozu::objptr_t<qel::IPatchInfoProvider> patches;
    ozu::types::vector_t<qel::PatchInfo> list;
    if ((state.state == ProductUpdateStatus::UpdateDownloaded ||
         state.state == ProductUpdateStatus::UpdateFailed) &&
        OZU_SUCCEEDED(ozu::GetInterface(locator, patches.Ref())) &&
        OZU_SUCCEEDED(patches->GetPatchList(list, ozu::types::string8_t("en")))) {
        for (const qel::PatchInfo& patch : list) {
            // The first patch in the wanted state gives the version, even if more follow. With no
            // match updateVersion stays at its default.
            if (patch.state == wanted) {
                info.updateVersion = ozu::types::string8_t(ozu::GuidToString(patch.id).c_str());
                break;
            }
        }
    }
    // A restart command is given only once an update is installed, so its presence goes with that
    // state alone.
    if (state.state == ProductUpdateStatus::UpdateInstalled) {
        info.restartCommand = ozu::types::string8_t(InstalledRestartCommand().c_str());
    }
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
    // The reference belongs to the provider, which startup keeps referenced until this call
    // returns.
    const qel::loader::StartupData& data = startup->GetStartupData();
    qel::AppInfo gathered;
    gathered.name.id = qel::Msg::QelProductTitle1;
    qel::TrMessage::Param version;
    // The title takes the short version as its parameter, while the version field below keeps the
    // full text.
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
        // An empty kind is not looked up at all and ends as "not in this product", like a kind for
        // which no engine is found.
        const auto engine = kComponentKinds[i].empty()
                                ? ozu::objptr_t<task_manager::IResidentEngine>()
                                : task_manager::ResidentEngineOf(m_locator, kComponentKinds[i]);
        // Container mode is tested first, so even a component whose engine exists is reported as
        // unavailable there, and its running flag stays at the default.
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
    // The scanning engine's databases: the signatures built into it, and the lists it reads at every
    // scan; their release is the newest list's, or the built-in signatures' without a list.
    if (ozu::objptr_t<scanner::IScanEngine> engine;
        OZU_SUCCEEDED(ozu::GetInterface(m_locator, engine.Ref()))) {
        scanner::Signatures signatures;
        signatures.LoadFolder(m_bases, nullptr);
        // A release time of 0 or less means that no list gave one, and the library's own time
        // stands in.
        const std::int64_t released =
            signatures.ReleaseTime() > 0 ? signatures.ReleaseTime() : BuiltInSignaturesTime();
        gathered.basesLoaded = 1;
        // Seconds become ticks before the epoch is added: 1 s after 1970 gives 10,000,000 +
        // 116,444,736,000,000,000. If the library's time could not be told either, 0 gives
        // 1970-01-01.
        gathered.basesReleaseTime = released * kTicksPerSecond + kPosixEpochInTicks;
        gathered.basesUpdateTime = gathered.basesReleaseTime;
    }
    // Compared with sOk itself and not by OZU_SUCCEEDED, so another success code, such as sFalse,
    // does not count as a policy in force.
    if (ozu::objptr_t<qel::IPolicyManager> policy;
        OZU_SUCCEEDED(ozu::GetInterface(m_locator, policy.Ref())) && policy->IsPolicyProvided() == ozu::sOk) {
        gathered.policyState = kManagedByPolicy;
    }
    ReadUpdateState(m_locator, gathered);
    info = std::move(gathered);
    return ozu::sOk;
}

std::string CrashDumpFolder() {
    return qel::install::kDumpsDirectory.c_str();
}

result_t CreateAppInfoProvider(ozu::IServiceLocator* locator, std::string dumps, std::string bases,
                               qel::IAppInfoProvider** out) {
    *out = new ozu::Object<AppInfoProvider, ozu::SimpleObjectFactory>(locator, std::move(dumps),
                                                                      std::move(bases));
    return ozu::sOk;
}

}  // namespace platform
