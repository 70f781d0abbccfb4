/*
 * Validates the remaining settings records, each in a function of its own that appends messages to
 * the caller's list and returns a result. Some functions stop at the first fault; others keep a
 * running result that helpers may turn into a failure but never back into success, so one run can
 * report several faults. Checks of paths, masks, proxies and scopes are delegated to shared
 * validators, and several of their refusals are traced under fixed call texts. Several functions
 * reduce an accepting result of a shared validator to plain 0, leaving its warnings visible only
 * in the list.
 */
#include "qel_common/settings_validator/sections/section_validators.h"

#include <exception>
#include <set>
#include <stdexcept>
#include <string_view>

#include "ozu/url/url.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/path_filters.h"
#include "qel_common/settings_validator/path_validators.h"
#include "qel_common/settings_validator/sections/scan_validators.h"
#include "qel_common/settings_validator/value_validators.h"

namespace qel::validators {
namespace {

using TracerHold = ozu::objptr_t<ozu::ITracer>;

// An inclusive range of a numeric setting, reported with message 712.
template <typename T>
struct Bounds {
    // Printed in the message, so it is the name of the setting as users see it.
    const char* name;
    T min;
    T max;
};

// Writes the result only on a fault, so checks can be chained on one variable without losing an
// earlier failure. T is deduced from both the value and the bounds, so a field whose type differs
// from the one written in its Bounds does not compile.
template <typename T>
void CheckBounds(T value, const Bounds<T>& bounds, ValidationMessages& messages, result_t& result) {
    if (value < bounds.min || value > bounds.max) {
        AddMessage(messages, Msg::SettingValueIsOutOfRangeInt3, bounds.name, bounds.min, bounds.max);
        result = ozu::eFail;
    }
}

// The test for emptiness must come first, since front() on an empty view is undefined; an empty
// path therefore counts as not absolute.
template <typename Char>
bool IsAbsolute(std::basic_string_view<Char> path) noexcept {
    return !path.empty() && path.front() == Char('/');
}

// Every path of the list must be absolute (message 673 with the list's name).
void CheckAbsolutePaths(const char* name, const ozu::types::vector_t<ozu::types::string16_t>& paths,
                        ValidationMessages& messages, result_t& result) {
    // Goes through the whole list, so each relative path gets its own message; an empty list
    // passes.
    for (const auto& path : paths) {
        if (!IsAbsolute(path.view())) {
            AddMessage(messages, Msg::IncorrectSettingsPathShouldBeAbsolute2, name, path);
            result = ozu::eFail;
        }
    }
}

// Whether the list holds an empty hash; each one gives message 694 with the list's name.
bool ReportEmptyHashes(const char* name, const ozu::types::vector_t<ozu::types::string8_t>& hashes,
                       ValidationMessages& messages) {
    // Only reports what it found and leaves the verdict to the caller, which refuses for one list
    // and not for another.
    bool found = false;
    for (const auto& hash : hashes) {
        if (hash.empty()) {
            AddMessage(messages, Msg::IncorrectSettingsMustNotBeEmpty1, name);
            found = true;
        }
    }
    return found;
}

// A domain is a bare host name, optionally after "URL:". Throws std::exception for any other text.
void CheckDomain(const ozu::types::string8_t& domain) {
    const std::runtime_error wrongFormat("wrong format");
    if (domain.empty()) {
        throw wrongFormat;
    }
    ozu::network::UrlParts<char> parts;
    ozu::network::ParseUrlValue(domain.data(), domain.data() + domain.size(), parts);
    // The host must be the only part present: a text that parses with a port, path or login is
    // refused even if its host is good.
    if (parts.host.empty() || !parts.scheme.empty() || !parts.login.empty() || !parts.password.empty() ||
        !parts.port.empty() || !parts.path.empty() || !parts.query.empty() || !parts.fragment.empty()) {
        throw wrongFormat;
    }
}

// The calls that the failed-check lines of refused sections name; administrators' tools look for them as they
// stand.
constexpr char kExcludesCheck[] =
    "ValidateExcludes(tracer, settings.excludedMountPoints, settings.memScanExcludedProgramPaths, "
    "validationMessages)";
constexpr char kTrustedProgramCheck[] = "ValidateTrustedProgram(tracer, prog, validationMessages)";
constexpr char kBackupLimitsCheck[] = "ValidateBackupSettingsBase(tracer, settings, validationMessages)";
constexpr char kScanScopeCheck[] =
    "ValidateScanScope(tracer, settings, pathFilter, exclFilter, validationMessages)";
constexpr char kHostBlockerCheck[] = "ValidateHostBlockerSettings(tracer, settings, validationMessages)";
constexpr char kInventoryScopeCheck[] =
    "ValidateScanScope(tracer, settings, filter, exclFilter, validationMessages)";
constexpr char kScanSettingsCheck[] = "ValidateScanSettings(tracer, settings, validationMessages)";

// A refused step, traced as a failed check of its call text with the closing text.
result_t TraceRefusal(ozu::ITracer* tracer, const char* call, result_t result, const char* closing = "") {
    // Returns the result unchanged either way, so a call can be wrapped in place without altering
    // what the caller sees.
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, call, result, closing);
    }
    return result;
}

}  // namespace

// Runs all its checks even after a fault, gathering the verdict in one variable, so a bad proxy
// and a bad trace limit are both reported in one run.
result_t ValidateAppSettings(ozu::ITracer* tracer, const qel::settings::AppSettings& settings,
                             bool checkCertified, ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = ozu::sOk;
    // The proxy check writes its verdict through the last argument, which is why the result is set
    // to success beforehand.
    ValidateProxy(tracer, settings.proxyServer, messages, result);
    // Pairs each path with its setting name and holds pointers, so the strings are not copied. An
    // empty path is refused too, as it has no leading slash.
    for (const auto& [name, path] : {std::pair{"SambaConfigPath", &settings.sambaConfigPath},
                                     std::pair{"NfsExportPath", &settings.nfsExportPath}}) {
        if (!IsAbsolute(path->view())) {
            AddMessage(messages, Msg::IncorrectSettingsPathShouldBeAbsolute2, name, *path);
            result = ozu::eFail;
        }
    }
    ValidateExistingAbsolutePath("TraceFolder", settings.traceFolder, messages, result);
    // Both ends are allowed: 4096 and 33554432 (0x2000000) pass, 4095 does not.
    CheckBounds(settings.blockFilesGreaterMaxFileNamePath,
                Bounds<uint32_t>{"BlockFilesGreaterMaxFileNamePath", 4096, 0x2000000}, messages, result);
    CheckBounds(settings.traceMaxFileCount, Bounds<uint32_t>{"TraceMaxFileCount", 1, 10000}, messages,
                result);
    CheckBounds(settings.traceMaxFileSize, Bounds<uint64_t>{"TraceMaxFileSize", 1, 1000}, messages, result);
    // Applies only when the caller asks for the certified restrictions; otherwise the setting is
    // free. The reason is built as a message of its own and nested in the outer one.
    if (checkCertified && settings.useMDR) {
        AddMessage(messages, Msg::SettingCannotBeModified2, "UseMDR",
                   MakeMessage(Msg::MdrComponentIsNotCertified));
        result = ozu::eFail;
    }
    const result_t excludes = TraceRefusal(tracer, kExcludesCheck,
                                           ValidateExcludes(tracer, settings.excludedMountPoints,
                                                            settings.memScanExcludedProgramPaths, messages));
    // A failure of the exclusion check takes precedence over the gathered one, so the code
    // returned may differ from that of an earlier fault. An accepting result of that check is
    // dropped in favour of the gathered verdict.
    return OZU_FAILED(excludes) ? excludes : result;
}

// Stops at the first fault, domains before ports, so a bad port is not reported while a bad domain
// remains.
result_t ValidateNetSettings(ozu::ITracer* tracer, const qel::settings::NetSettings& settings,
                             ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    for (const auto& domain : settings.excludedDomains) {
        // A text the parser rejects and one that parses into more than a host both arrive as
        // exceptions; they are caught here and become the same message, with the cause going only
        // to the trace.
        try {
            CheckDomain(domain);
        } catch (const std::exception& e) {
            OZU_TRACE(tracer, ozu::eTraceError, "Cannot parse url: " << e.what());
            AddMessage(messages, Msg::InvalidDomainFormat1, domain);
            return ozu::eFail;
        }
    }
    constexpr uint32_t kMaxPort = 65535;
    // Limits the number of entries, not their values: a list of 65535 entries passes and one more
    // is refused before a single port is looked at.
    if (settings.networkPorts.size() > kMaxPort) {
        AddMessage(messages, Msg::NetworkPortListTooLong);
        return ozu::eFail;
    }
    for (const auto& port : settings.networkPorts) {
        // Port 0 is refused; 1 and 65535 are the outermost accepted values.
        if (port.port < 1 || port.port > kMaxPort) {
            AddMessage(messages, Msg::NetworkPortNameValueOutOfRangeInt3, port.name, uint32_t{1}, kMaxPort);
            return ozu::eFail;
        }
    }
    return ozu::sOk;
}

// Has a single rule, which holds only under the certified restrictions; when they are not asked
// for, the record is accepted as it is.
result_t ValidateUpdaterSettings(ozu::ITracer* tracer, const qel::settings::UpdateSettings& settings,
                                 bool checkCertified, ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    if (checkCertified && settings.autoPatchDownload) {
        AddMessage(messages, Msg::SettingCannotBeModified2, "AutoPatchDownload",
                   MakeMessage(Msg::ApplicationUpdateIsNotCertified));
        return ozu::eFail;
    }
    return ozu::sOk;
}

result_t ValidateCommonUpdateSettings(ozu::ITracer* tracer,
                                      const qel::settings::CommonUpdateSettings& settings,
                                      ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    constexpr uint32_t kMaxConnectionTimeout = 120;
    // 120 passes and 121 is refused. Only the upper end is tested; the 0 in the message just
    // completes the range shown to the user.
    if (settings.connectionTimeout > kMaxConnectionTimeout) {
        AddMessage(messages, Msg::SettingValueIsOutOfRangeInt3, "ConnectionTimeout", int32_t{0},
                   kMaxConnectionTimeout);
        return ozu::eFail;
    }
    // The list of custom sources matters only while it is the selected source type; with another
    // type it may be empty or fully disabled.
    if (settings.sourceType == qel::types::UpdateSourceType::Custom) {
        bool usable = false;
        for (const auto& source : settings.customSources) {
            // One entry must meet both conditions by itself. An enabled entry without a URL next
            // to a disabled one with a URL does not make the list usable.
            usable = usable || (source.enabled && !source.url.empty());
        }
        if (!usable) {
            AddMessage(messages, Msg::CustomSourcesMustContainAtLeastOneEnabledEntry);
            return ozu::eFail;
        }
    }
    return ozu::sOk;
}

// Stops at the first refused program. An empty list is accepted, and accepting results of the
// program check are reduced to 0.
result_t ValidateSystemWatcherSettings(ozu::ITracer* tracer,
                                       const qel::settings::SystemWatcherSettings& settings,
                                       ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    for (const auto& prog : settings.trustedPrograms) {
        const result_t result =
            TraceRefusal(tracer, kTrustedProgramCheck, ValidateTrustedProgram(tracer, prog, messages),
                         "BehaviorDetection settings did not pass validation");
        if (OZU_FAILED(result)) {
            return result;
        }
    }
    return ozu::sOk;
}

// Examines the backup folder alone; the size and age limits belong to the check below, which is
// not called from here.
result_t ValidateBackupSettings(ozu::ITracer* tracer, const qel::settings::BackupSettings& settings,
                                ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = ozu::sOk;
    ValidateExistingAbsolutePath("BackupFolder", settings.backupFolder, messages, result);
    return result;
}

// Tests both limits before answering, so a record that breaks both gets two messages but one line
// in the trace.
result_t ValidateBackupSettingsBase(ozu::ITracer* tracer, const qel::settings::BackupSettingsBase& settings,
                                    ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    constexpr uint64_t kMaxSizeLimit = 999999;
    constexpr uint32_t kMaxDaysToLive = 3653;
    bool refused = false;
    // 999999 passes and 1000000 is refused.
    if (settings.backupSizeLimit > kMaxSizeLimit) {
        AddMessage(messages, Msg::SizeLimitShouldNotBeGreaterThan1, kMaxSizeLimit);
        refused = true;
    }
    // 3653 passes and 3654 is refused. Zero passes as well; the message names it twice, as the
    // lower end and as the value that disables the option.
    if (settings.daysToLive > kMaxDaysToLive) {
        AddMessage(messages, Msg::OptionTakesValuesFromToWhereIsDisabled4, "DaysToLive", int32_t{0},
                   kMaxDaysToLive, int32_t{0});
        refused = true;
    }
    return refused ? TraceRefusal(tracer, kBackupLimitsCheck, ozu::eFail) : ozu::sOk;
}

result_t ValidateWebAvSettings(ozu::ITracer* tracer, const qel::settings::WebAvSettings& settings,
                               ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    for (const auto& address : settings.trustedAddresses) {
        // Only emptiness is tested, not the form of the address. The first empty entry refuses the
        // record, while an empty list is accepted.
        if (address.empty()) {
            AddMessage(messages, Msg::TrustedAddressesIsEmpty);
            return ozu::eFail;
        }
    }
    return ozu::sOk;
}

// Accepts every record: the settings and the list stay unnamed because neither is read, and the
// call leaves only its trace.
result_t ValidateRdmSettings(ozu::ITracer* tracer, const qel::settings::RdmSettings&, ValidationMessages&) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    return ozu::sOk;
}

// Covers the scope of the record only. Its block time and exclusion masks are checked by
// ValidateHostBlockerSettings, which takes the same type.
result_t ValidateEncryptionGuardHostBlockerSettings(
    ozu::ITracer* tracer, const qel::settings::EncryptionGuardHostBlockerSettings& settings,
    ValidationMessages& validationMessages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // Named variables of the storage filter type pick the scope overload that wraps such filters.
    const FilesystemTypeFilter pathFilter = EncryptionGuardAreaTypeFilter;
    const FilesystemTypeFilter exclFilter = EncryptionGuardExclusionTypeFilter;
    const result_t result =
        TraceRefusal(tracer, kScanScopeCheck,
                     ValidateScanScope(tracer, settings.scope, pathFilter, exclFilter, validationMessages),
                     "scan scope did not pass validation");
    // Turns the 1 of an accepted scope with warnings into 0; the warnings stay in the list.
    return OZU_FAILED(result) ? result : ozu::sOk;
}

result_t ValidateHostBlockerSettings(ozu::ITracer* tracer,
                                     const qel::settings::EncryptionGuardHostBlockerSettings& settings,
                                     ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // Zero is tested before the masks, so a record with both faults reports only the block time.
    if (settings.blockTime == 0) {
        AddMessage(messages, Msg::BlockTimeShouldBeGreaterThan1, int32_t{1});
        return TraceRefusal(tracer, kHostBlockerCheck, ozu::eFail,
                            "host blocker settings didn't pass validation");
    }
    return ValidateExcludeMasks(tracer, settings.excludeMasks, messages);
}

// Checks the inventory scope under the file-integrity filter, used for areas and exclusions alike.
// As in any scope check, at least one area must be in use.
result_t ValidateInventoryScanSettings(ozu::ITracer* tracer,
                                       const qel::settings::InventoryScanSettings& settings,
                                       ValidationMessages& validationMessages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    const FilesystemInfoFilter filter = FimInfoFilter;
    const result_t result =
        TraceRefusal(tracer, kInventoryScopeCheck,
                     ValidateScanScope(tracer, settings.scope, filter, filter, validationMessages),
                     "InventoryScan settings did not pass validation");
    return OZU_FAILED(result) ? result : ozu::sOk;
}

// Only the nested scan settings are examined, that is, the two limits and the exclusion masks; the
// scan actions are not looked at here.
result_t ValidateContainerScanSettings(ozu::ITracer* tracer,
                                       const qel::settings::ContainerScanSettings& settings,
                                       ValidationMessages& validationMessages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    const result_t result = TraceRefusal(tracer, kScanSettingsCheck,
                                         ValidateScanSettings(tracer, settings.scan, validationMessages),
                                         "scan settings did not pass validation");
    return OZU_FAILED(result) ? result : ozu::sOk;
}

// Works in two passes: the first checks the categories and collects their names, the second looks
// up the category of each rule among them. Bad paths and hashes only mark the result and let the
// run go on, whereas an empty or repeated name ends it at once.
result_t ValidateAppControlSettings(ozu::ITracer* tracer, const qel::settings::AppControlSettings& settings,
                                    ValidationMessages& messages, modes::Type mode) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    constexpr char kCategory[] = "AppControlCategory";
    // Seeded with a built-in name, so rules may refer to GoldenImage without defining it, and a
    // category of that name is refused as a duplicate. The set holds views into the settings,
    // which must stay unchanged during the call.
    std::set<std::u16string_view> names{u"GoldenImage"};
    result_t result = ozu::sOk;
    for (const auto& category : settings.categories) {
        if (category.name.empty()) {
            AddMessage(messages, Msg::IncorrectSettingsMustNotBeEmpty1, kCategory);
            return ozu::eFail;
        }
        // Insertion does the test and the collecting in one step: it fails for a name already in
        // the set. Two categories called "A" are refused at the second one.
        if (!names.insert(category.name.view()).second) {
            AddMessage(messages, Msg::IncorrectSettingsMustBeUnique2, kCategory, category.name);
            return ozu::eFail;
        }
        CheckAbsolutePaths("IncludeFileNames", category.includeFileNames, messages, result);
        CheckAbsolutePaths("IncludeFolders", category.includeFolders, messages, result);
        // An empty hash to include matches nothing, so it is only reported.
        ReportEmptyHashes("IncludeHashes", category.includeHashes, messages);
        CheckAbsolutePaths("ExcludeFileNames", category.excludeFileNames, messages, result);
        CheckAbsolutePaths("ExcludeFolders", category.excludeFolders, messages, result);
        // Unlike an empty hash to include, one to exclude refuses the record, though the other
        // checks still run.
        if (ReportEmptyHashes("ExcludeHashes", category.excludeHashes, messages)) {
            result = ozu::eFail;
        }
    }
    // Both rule lists are checked whatever the mode, so a list not in force must also name known
    // categories.
    for (const auto* rules : {&settings.rules1, &settings.rules2}) {
        for (const auto& rule : *rules) {
            if (!names.contains(rule.category.view())) {
                AddMessage(messages, Msg::IncorrectSettingsMustExists2, kCategory, rule.category);
                // With the flag set, the message is still added for each unknown category but the
                // record is not refused; without it, the first unknown category ends the check.
                if ((mode & modes::AllowUnknownCategories) == 0) {
                    return ozu::eFail;
                }
            }
        }
    }
    // Tested only after the rules, so that path and hash faults do not keep an unknown category
    // from being reported.
    if (result != ozu::sOk) {
        return result;
    }
    // Reached only by a record without refusals. An allow list whose rules are applied gets a
    // result of its own instead of 0, so the caller can tell it from plain acceptance; either
    // condition alone gives 0.
    const bool allowListInForce =
        settings.appControlMode == qel::types::AppControlMode::AllowList &&
        settings.appControlRulesAction == qel::types::AppControlRulesAction::ApplyRules;
    return allowListInForce ? sExplicitAcceptRequired : ozu::sOk;
}

}  // namespace qel::validators
