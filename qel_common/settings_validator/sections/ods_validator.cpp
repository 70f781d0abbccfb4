/*
 * Checks an on-demand scan record in a fixed order: actions, scan settings, scope, then device
 * name masks. The first refused step ends the run, so faults in later steps stay unreported until
 * the earlier one is corrected. The steps share the caller's message list, and that list also
 * decides which of the two accepting results comes out at the end.
 */
#include "qel_common/settings_validator/sections/ods_validator.h"

#include <algorithm>
#include <array>

#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/path_filters.h"
#include "qel_common/settings_validator/sections/scan_validators.h"

namespace qel::validators {
namespace {

using qel::types::Action;
using qel::types::FilesystemType;

// Skip is accepted here but not on access, where Block takes its place.
constexpr std::array kOdsSupportedActions = {Action::Disinfect, Action::Remove, Action::Recommended,
                                             Action::Skip};

bool AnyStorage(FilesystemType::Type) noexcept {
    return true;
}

}  // namespace

template <typename OdsSettingsType>
result_t ValidateODSSettings(ozu::ITracer* tracer, const OdsSettingsType& settings,
                             qel::ValidationMessages& validationMessages) {
    const ozu::objptr_t<ozu::ITracer> hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    ActionsMap actions;
    // The action is the key, so when both settings hold the same action the second emplace does
    // nothing: Block in both gives one entry and one message, naming FirstAction.
    actions.emplace(settings.scan.firstAction, "FirstAction");
    actions.emplace(settings.scan.secondAction, "SecondAction");
    const std::array<Action::Type, 4>& supportedActions = kOdsSupportedActions;
    if (const result_t result = OZU_TRACE_CHECK_RESULT(
            tracer, ValidateActions(tracer, actions, supportedActions, validationMessages),
            "Cannot validate actions");
        OZU_FAILED(result)) {
        return result;
    }
    if (const result_t result =
            OZU_TRACE_CHECK_RESULT(tracer, ValidateScanSettings(tracer, settings.scan, validationMessages),
                                   "scan settings did not pass validation");
        OZU_FAILED(result)) {
        return result;
    }
    const FilesystemTypeFilter filter = AnyStorage;
    const FilesystemTypeFilter exclFilter = OasExclusionTypeFilter;
    if (const result_t result = OZU_TRACE_CHECK_RESULT(
            tracer, ValidateScanScope(tracer, settings.scope, filter, exclFilter, validationMessages),
            "scan scope did not pass validation");
        OZU_FAILED(result)) {
        return result;
    }
    const auto& masks = settings.deviceNameMasks;
    // An empty mask list is refused only together with the boot sector scan; without it the list
    // may be empty.
    if (settings.scanBootSectors && masks.empty()) {
        AddMessage(validationMessages, Msg::IncorrectSettingsMustNotBeEmpty1, "DeviceNameMasks");
        return ozu::eFail;
    }
    if (std::any_of(masks.begin(), masks.end(), [](const auto& mask) { return mask.empty(); })) {
        AddMessage(validationMessages, Msg::IncorrectSettingsMustNotContainEmptyItem1, "DeviceNameMasks");
        return ozu::eFail;
    }
    // Looks at the whole list, so messages that the caller had put there before the call also give
    // 1.
    return validationMessages.empty() ? ozu::sOk : ozu::sFalse;
}

// The template body is in this source file, so another record type needs its own instantiation
// here and an extern declaration in the header.
template result_t ValidateODSSettings<qel::settings::ODSSettings>(ozu::ITracer*,
                                                                  const qel::settings::ODSSettings&,
                                                                  qel::ValidationMessages&);

}  // namespace qel::validators
