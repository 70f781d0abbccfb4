/*
 * Checks limits, actions and scopes, and combines these checks into the on-access and
 * file-integrity validators. A scope check walks the areas and then the exclusions, handing each
 * path with its masks to the path validator together with a filter for the storage it may lie on.
 * Overloads adapt filters that know only the kind of storage, and add trusted programs for
 * on-access scans. Failures return at once, while warnings stay in the shared list and turn the
 * final 0 into 1.
 */
#include "qel_common/settings_validator/sections/scan_validators.h"

#include <algorithm>

#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/path_filters.h"
#include "qel_common/settings_validator/path_validators.h"
#include "qel_common/types/enum_names.h"

namespace qel::validators {
namespace {

using qel::types::Action;
using TracerHold = ozu::objptr_t<ozu::ITracer>;

// Both limits are inclusive: a time limit of 9999 passes and 10000 is refused.
constexpr uint64_t kMaxTimeLimit = 9999;
constexpr uint64_t kMaxSizeLimit = 999999;

// Block is accepted in place of the Skip that on-demand scans allow.
constexpr std::array kOasSupportedActions = {Action::Disinfect, Action::Remove, Action::Recommended,
                                             Action::Block};

// The scope of the on-access scan with its trusted programs: each program path must be absolute, and
// the scope in which it is trusted passes the area filter.
result_t ValidateScanScope(ozu::ITracer* tracer, const qel::settings::ScanScopeWithTrustedPrograms& scope,
                           const FilesystemTypeFilter& areaFilter,
                           const FilesystemTypeFilter& exclusionFilter, ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // Converted once, because the same area filter serves the scan areas and then the path of each
    // trusted program.
    const FilesystemInfoFilter areaInfoFilter = ToInfoFilter(areaFilter);
    const result_t scopeResult = OZU_TRACE_CHECK_RESULT(
        tracer,
        ValidateScanScope(tracer, scope.scanScope, areaInfoFilter, ToInfoFilter(exclusionFilter), messages),
        "Scan scope did not pass validation");
    if (OZU_FAILED(scopeResult)) {
        return scopeResult;
    }
    // Reached only when the plain scope was accepted, so a record without an active area is
    // refused before its trusted programs are looked at.
    for (const auto& trusted : scope.trustedPrograms) {
        result_t result =
            OZU_TRACE_CHECK_RESULT(tracer, ValidateTrustedProgram(tracer, trusted.program, messages),
                                   "Program path did not pass validation");
        if (OZU_FAILED(result)) {
            return result;
        }
        // The trusted path is held to the filter of the scan areas, not to the one of the
        // exclusions.
        result = OZU_TRACE_CHECK_RESULT(
            tracer, ValidatePathAndMasks(tracer, trusted.path, trusted.area_mask, areaInfoFilter, messages),
            "Scan area program exclusion did not pass validation");
        if (OZU_FAILED(result)) {
            return result;
        }
    }
    return messages.empty() ? ozu::sOk : ozu::sFalse;
}

}  // namespace

// The two limits are tested before the masks and each returns at once, so a record with both
// limits too high gets only the time limit message.
result_t ValidateScanSettings(ozu::ITracer* tracer, const qel::settings::ScanSettings& settings,
                              ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    if (settings.timeLimit > kMaxTimeLimit) {
        AddMessage(messages, Msg::TimeLimitShouldNotBeGreaterThan1, kMaxTimeLimit);
        return ozu::eFail;
    }
    if (settings.sizeLimit > kMaxSizeLimit) {
        AddMessage(messages, Msg::SizeLimitShouldNotBeGreaterThan1, kMaxSizeLimit);
        return ozu::eFail;
    }
    // The result of the mask check is passed on unchanged as the result of the whole check.
    return ValidateExcludeMasks(tracer, settings.excludeMasks, messages);
}

// Goes on after an unsupported action, so two different bad actions give two messages. With first
// action Skip and second Disinfect on access, one message names FirstAction and the result is
// eInvalidArgument. An empty map is accepted.
result_t ValidateActions(ozu::ITracer* tracer, const ActionsMap& actions,
                         std::span<const qel::types::Action::Type> supported, ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = ozu::sOk;
    for (const auto& [action, setting] : actions) {
        if (std::find(supported.begin(), supported.end(), action) == supported.end()) {
            AddMessage(messages, Msg::UnsupportedAction2, setting, qel::types::ToString(action));
            result = ozu::eInvalidArgument;
        }
    }
    return result;
}

// Paths are checked before the question whether an area is active, so a refused path hides the
// missing active area, and either of them keeps the exclusions from being checked.
result_t ValidateScanScope(ozu::ITracer* tracer, const qel::settings::ScanScope& scope,
                           const FilesystemInfoFilter& areaFilter,
                           const FilesystemInfoFilter& exclusionFilter, ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    bool anyUsed = false;
    for (const auto& area : scope.areas) {
        const result_t result = OZU_TRACE_CHECK_RESULT(
            tracer, ValidatePathAndMasks(tracer, area.path, area.area_mask, areaFilter, messages),
            "Scan area did not pass validation");
        if (OZU_FAILED(result)) {
            return result;
        }
        // An unused area has been validated by now like a used one; its flag matters only for this
        // tally.
        anyUsed = anyUsed || area.use;
    }
    // Also true for a scope without areas, since the loop then never sets the flag.
    if (!anyUsed) {
        AddMessage(messages, Msg::ScanTaskMustContainAtLeastOneActiveScanArea);
        return ozu::eFail;
    }
    OZU_TRACE(tracer, ozu::eTraceDebug, "Validate exclusions");
    for (const auto& exclusion : scope.exclusions) {
        const result_t result = OZU_TRACE_CHECK_RESULT(
            tracer,
            ValidatePathAndMasks(tracer, exclusion.path, exclusion.area_mask, exclusionFilter, messages),
            "Scan area exclusion did not pass validation");
        if (OZU_FAILED(result)) {
            return result;
        }
    }
    // The list is the caller's and may hold messages of earlier steps, so 1 does not prove that
    // this scope caused one.
    return messages.empty() ? ozu::sOk : ozu::sFalse;
}

// Wraps both filters so that they take full path information, then leaves all the work to the
// overload above.
result_t ValidateScanScope(ozu::ITracer* tracer, const qel::settings::ScanScope& scope,
                           const FilesystemTypeFilter& areaFilter,
                           const FilesystemTypeFilter& exclusionFilter, ValidationMessages& messages) {
    return ValidateScanScope(tracer, scope, ToInfoFilter(areaFilter), ToInfoFilter(exclusionFilter),
                             messages);
}

// One filter serves areas and exclusions alike, unlike the on-access check, which has a filter for
// each. The masks are checked only once the scope is accepted.
result_t ValidateFIMSettings(ozu::ITracer* tracer, const qel::settings::FIMSettings& settings,
                             ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    const FilesystemInfoFilter filter = FimInfoFilter;
    const result_t scopeResult =
        OZU_TRACE_CHECK_RESULT(tracer, ValidateScanScope(tracer, settings.scope, filter, filter, messages),
                               "FIMSettings settings did not pass validation");
    if (OZU_FAILED(scopeResult)) {
        return scopeResult;
    }
    const result_t masksResult =
        OZU_TRACE_CHECK_RESULT(tracer, ValidateExcludeMasks(tracer, settings.excludeMasks, messages),
                               "FIMSettings exclusion masks did not pass validation");
    if (OZU_FAILED(masksResult)) {
        return masksResult;
    }
    // Answered anew from the list, because the accepting results of the two steps were not kept.
    return messages.empty() ? ozu::sOk : ozu::sFalse;
}

// Runs from the cheap checks of values to the scope, whose paths have to be examined, and stops at
// the first failure.
result_t ValidateOASSettings(ozu::ITracer* tracer, const qel::settings::OASSettings& settings,
                             ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // Keyed by action: if both settings hold Skip, the map has one entry and the message names
    // FirstAction.
    ActionsMap actions;
    actions.emplace(settings.scan.firstAction, "FirstAction");
    actions.emplace(settings.scan.secondAction, "SecondAction");
    const result_t actionsResult = OZU_TRACE_CHECK_RESULT(
        tracer, ValidateActions(tracer, actions, kOasSupportedActions, messages), "Cannot validate actions");
    if (OZU_FAILED(actionsResult)) {
        return actionsResult;
    }
    const result_t scanResult =
        OZU_TRACE_CHECK_RESULT(tracer, ValidateScanSettings(tracer, settings.scan, messages),
                               "scan settings did not pass validation");
    if (OZU_FAILED(scanResult)) {
        return scanResult;
    }
    // The declared types choose the scope overload that takes storage filters. Areas and
    // exclusions get different filters because a storage kind may be fit for one and not for the
    // other.
    const FilesystemTypeFilter areaFilter = OasAreaTypeFilter;
    const FilesystemTypeFilter exclusionFilter = OasExclusionTypeFilter;
    // The scope of this record carries trusted programs, so the call goes to the local overload,
    // which checks the plain scope first.
    const result_t scopeResult = OZU_TRACE_CHECK_RESULT(
        tracer, ValidateScanScope(tracer, settings.scope, areaFilter, exclusionFilter, messages),
        "OAS settings did not pass validation");
    if (OZU_FAILED(scopeResult)) {
        return scopeResult;
    }
    return messages.empty() ? ozu::sOk : ozu::sFalse;
}

}  // namespace qel::validators
