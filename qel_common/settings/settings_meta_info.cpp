/*
 * Makes settings records known to the meta-information provider by handing it one source per
 * structure. RegisterSettingsMetaInfo gets the provider from the locator and passes the record
 * types to RegisterAll, which turns them into source pointers. Structures held inside other
 * records are listed beside their holders, so a new one needs an entry of its own.
 */
#include "qel_common/settings/settings_meta_info.h"

#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/encryption_guard_settings.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/path_lists.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/scan_settings_change_list.h"
#include "qel_common/settings/task_schedule.h"
#include "qel_common/settings_tools/settings_change_list.h"

namespace qel::settings {
namespace {

template <class... T>
result_t RegisterAll(ozu::IMetaInfoProvider& provider) {
    // The pack expands to one pointer per type, in the order given. The loop stops at the first
    // failure, and the sources registered before it are not taken back.
    for (const ozu::SerObjMetaInfoSource* source : {&ozu::meta::kMetaInfoSourceOf<T>...}) {
        if (const result_t result = provider.RegisterMetaInfoSource(source); OZU_FAILED(result)) {
            return result;
        }
    }
    return ozu::sOk;
}

}  // namespace

result_t RegisterSettingsMetaInfo(ozu::IServiceLocator* locator) {
    if (locator == nullptr) {
        return ozu::eInvalidArgument;
    }
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    const result_t result = ozu::GetInterface(locator, provider.Ref());
    if (OZU_FAILED(result)) {
        return result;
    }
    return RegisterAll<ScanArea, ScanExclusion, ScanScope, TrustedProgram, TrustedProgramExclusion,
                       ScanScopeWithTrustedPrograms, ScanSettings, OASSettings, ODSSettings, FIMSettings,
                       OnDemandFIMSettings, EncryptionGuardHostBlockerSettings, AppSettings, TaskSchedule,
                       PathListsRecord, FlaggedListRecord, ScanSettingsChange, SettingsChange,
                       SettingsCodedText, SettingsChangeList>(*provider);
}

}  // namespace qel::settings
