/*
 * Checks one settings record of a kind known only at run time. The record's structure id picks a
 * section validator, which receives the typed record and adds its faults to the caller's message
 * list. The public entry point then merges the validator's result with the state of that list: a
 * failure is passed on, and messages without a failure give sFalse. Exceptions thrown on the way
 * end there as eFail and do not reach the caller.
 */
#include "qel_common/settings_validator/sections/settings_validator.h"

#include <stdexcept>

#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings/ids_settings.h"
#include "qel_common/settings/policy_settings.h"
#include "qel_common/settings/rollback_settings.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/sections/network_validators.h"
#include "qel_common/settings_validator/sections/ods_validator.h"
#include "qel_common/settings_validator/sections/policy_validator.h"
#include "qel_common/settings_validator/sections/scan_validators.h"
#include "qel_common/settings_validator/sections/section_validators.h"

namespace qel::validators {
namespace {

namespace s = qel::settings;

// A compile-time constant, as case labels need; two kinds sharing an id would make the switch
// below fail to compile.
template <class T>
constexpr ozu::types::serid_t kIdOf = ozu::meta::Described<T>::kId;

// One check of one record: what the section validators may need besides the record.
struct Check {
    // May be null; the device control, agent and policy validators receive it to look up services
    // themselves.
    ozu::IServiceLocator* sl;
    // Borrowed from the holder in ValidateSettings, which must outlive this record; null when
    // there is no tracer.
    ozu::ITracer* tracer;
    // Read for the application and update settings.
    bool checkCertified;
    // The caller's own list, so messages added before a later exception stay in it.
    qel::ValidationMessages& messages;
    // Passed on for application control, agent and policy settings.
    modes::Type mode;
};

ozu::objptr_t<ozu::ITracer> TracerOf(ozu::IServiceLocator* sl) noexcept {
    ozu::objptr_t<ozu::ITracer> tracer;
    if (sl != nullptr) {
        // The lookup result is ignored on purpose: a failure leaves the pointer empty.
        ozu::GetInterface(sl, tracer.Ref());  // without one nothing is traced
    }
    return tracer;
}

// The held record; the caller has matched its structure id already.
template <class T>
const T& Typed(const ozu::any_struct_t& settings) {
    // The reference returned points into the holder, so it is valid no longer than the holder's
    // content. A holder can carry a structure id and still have no structure, hence the null test;
    // the throw is turned into eFail by ValidateSettings.
    const T* typed = ozu::anydescrptr_cast<T>(settings);
    if (typed == nullptr) {
        throw std::invalid_argument("The settings holder has no structure");
    }
    return *typed;
}

// The first refusal of two steps that both run, else the first step's result.
result_t BothSteps(result_t first, result_t second) noexcept {
    return OZU_FAILED(second) ? second : first;
}

// The section validator of the record's kind; sets `known` to false for a kind without one.
result_t ValidateSection(const Check& c, ozu::types::serid_t id, const ozu::any_struct_t& settings,
                         bool& known) {
    // Set before the switch so that just the default branch has to clear it; a new kind needs a
    // case and nothing else.
    known = true;
    switch (id) {
        case kIdOf<s::AppSettings>:
            return ValidateAppSettings(c.tracer, Typed<s::AppSettings>(settings), c.checkCertified,
                                       c.messages);
        case kIdOf<s::NetSettings>:
            return ValidateNetSettings(c.tracer, Typed<s::NetSettings>(settings), c.messages);
        case kIdOf<s::ContainerSettings>:
            return ValidateContainerSettings(c.tracer, Typed<s::ContainerSettings>(settings), c.messages);
        case kIdOf<s::UpdateSettings>: {
            const auto& update = Typed<s::UpdateSettings>(settings);
            // The first step is stored in a local so that its messages come before those of the
            // common part; as two arguments of one call, their order would be unspecified.
            const result_t updater = ValidateUpdaterSettings(c.tracer, update, c.checkCertified, c.messages);
            return BothSteps(updater, ValidateCommonUpdateSettings(c.tracer, update.common, c.messages));
        }
        case kIdOf<s::SystemWatcherSettings>:
            return ValidateSystemWatcherSettings(c.tracer, Typed<s::SystemWatcherSettings>(settings),
                                                 c.messages);
        case kIdOf<s::BackupSettings>: {
            const auto& backup = Typed<s::BackupSettings>(settings);
            // As with the update settings, a refused folder does not stop the check of the size
            // and days limits.
            const result_t folder = ValidateBackupSettings(c.tracer, backup, c.messages);
            return BothSteps(folder, ValidateBackupSettingsBase(c.tracer, backup.base, c.messages));
        }
        case kIdOf<s::RollbackSettings>:
            // The kind is known but has nothing to check; without this case it would be reported
            // as unknown.
            return ozu::sOk;
        case kIdOf<s::FIMSettings>:
            return ValidateFIMSettings(c.tracer, Typed<s::FIMSettings>(settings), c.messages);
        case kIdOf<s::OnDemandFIMSettings>:
            // The on-demand record wraps the same integrity settings, so both kinds share one
            // validator.
            return ValidateFIMSettings(c.tracer, Typed<s::OnDemandFIMSettings>(settings).fim, c.messages);
        case kIdOf<s::OASSettings>:
            return ValidateOASSettings(c.tracer, Typed<s::OASSettings>(settings), c.messages);
        case kIdOf<s::ODSSettings>:
            return ValidateODSSettings(c.tracer, Typed<s::ODSSettings>(settings), c.messages);
        case kIdOf<s::FirewallSettings>:
            return ValidateFirewallSettings(c.tracer, Typed<s::FirewallSettings>(settings), c.messages);
        case kIdOf<s::IdsSettings>:
            return ValidateIdsSettings(c.tracer, Typed<s::IdsSettings>(settings), c.messages);
        case kIdOf<s::EncryptionGuardHostBlockerSettings>: {
            const auto& guard = Typed<s::EncryptionGuardHostBlockerSettings>(settings);
            const result_t scope = ValidateEncryptionGuardHostBlockerSettings(c.tracer, guard, c.messages);
            // Here the second step depends on the first: a refused scope ends the check, and the
            // blocking time and masks are not looked at.
            return OZU_FAILED(scope) ? scope : ValidateHostBlockerSettings(c.tracer, guard, c.messages);
        }
        case kIdOf<s::DeviceControlSettings>:
            return ValidateDeviceControlSettings(c.sl, c.tracer, Typed<s::DeviceControlSettings>(settings),
                                                 c.messages);
        case kIdOf<s::WebAvSettings>:
            return ValidateWebAvSettings(c.tracer, Typed<s::WebAvSettings>(settings), c.messages);
        case kIdOf<s::RdmSettings>:
            return ValidateRdmSettings(c.tracer, Typed<s::RdmSettings>(settings), c.messages);
        case kIdOf<s::AppControlSettings>:
            return ValidateAppControlSettings(c.tracer, Typed<s::AppControlSettings>(settings), c.messages,
                                              c.mode);
        case kIdOf<s::InventoryScanSettings>:
            return ValidateInventoryScanSettings(c.tracer, Typed<s::InventoryScanSettings>(settings),
                                                 c.messages);
        case kIdOf<s::ContainerScanSettings>:
            return ValidateContainerScanSettings(c.tracer, Typed<s::ContainerScanSettings>(settings),
                                                 c.messages);
        case kIdOf<s::MoroEdrSettings>:
            return ValidateMoroEdrSettings(c.sl, Typed<s::MoroEdrSettings>(settings), c.messages, c.mode);
        case kIdOf<s::QelPolicySettings>:
            return ValidatePolicySettings(c.sl, c.tracer, Typed<s::QelPolicySettings>(settings), c.messages,
                                          c.mode);
        default:
            // The result stays sOk; the cleared flag is what makes the caller add the message for
            // an unknown type.
            known = false;
            return ozu::sOk;
    }
}

}  // namespace

// The list should be empty on entry, because a message left from an earlier check turns a good
// result into sFalse. For example, a record of unknown kind gives sOk and one message, so the
// answer is sFalse, while application control's sExplicitAcceptRequired with an empty list is
// returned unchanged.
result_t ValidateSettings(ozu::IServiceLocator* sl, const ozu::any_struct_t& settings, bool checkCertified,
                          qel::ValidationMessages& validationMessages, modes::Type mode) {
    try {
        const auto tracer = TracerOf(sl);
        OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
        bool known = false;
        result_t result = ozu::sOk;
        // A holder without a description has no id to dispatch on; it skips the switch and is
        // reported as unknown.
        if (settings.meta() != nullptr) {
            const Check check{sl, tracer.get(), checkCertified, validationMessages, mode};
            result = ValidateSection(check, settings.meta()->id, settings, known);
        }
        if (!known) {
            OZU_TRACE(tracer.get(), ozu::eTraceDebug, "Unknown type of settings provided");
            AddMessage(validationMessages, Msg::UnknownTypeOfSettings);
        }
        // Failures go first, so a refusal keeps its own code even though it usually comes with
        // messages.
        if (OZU_FAILED(result)) {
            return result;
        }
        return validationMessages.empty() ? result : ozu::sFalse;
    } catch (...) {
    }
    // The tracer is looked up again because the one inside the try block is already gone. TracerOf
    // is noexcept, so it adds no new exception here.
    OZU_TRACE(TracerOf(sl).get(), ozu::eTraceError, "Unexpected error during settings validation");
    // Adding a message can allocate and throw again, so it has its own try block.
    try {
        AddMessage(validationMessages, Msg::ErrorDuringSettingValidation);
    } catch (...) {
        // Out of memory: the refusal stands without its message.
    }
    return ozu::eFail;
}

result_t ValidateSettings(ozu::IServiceLocator* sl, const ozu::any_struct_t& settings,
                          qel::ValidationMessages& validationMessages, modes::Type mode) {
    // Without the flag the certified-version restrictions are not asked for.
    return ValidateSettings(sl, settings, false, validationMessages, mode);
}

}  // namespace qel::validators
