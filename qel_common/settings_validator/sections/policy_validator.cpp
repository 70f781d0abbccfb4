/*
 * Checks a policy bundle by running a table of section checks, then the proxy, then the exclusion
 * lists, and leaves at the first refusal. Most sections are wrapped and sent through the general
 * settings check; the backup limits go straight to their own validator. The proxy fields are first
 * joined into one address text, because the proxy check takes a text. All steps append to the
 * caller's message list.
 */
#include "qel_common/settings_validator/sections/policy_validator.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "ozu/text/convert.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings_validator/path_validators.h"
#include "qel_common/settings_validator/sections/section_validators.h"
#include "qel_common/settings_validator/sections/settings_validator.h"
#include "qel_common/settings_validator/value_validators.h"

namespace qel::validators {
namespace {

// The call that the failed-check line of a refused section names, around the section's name;
// administrators' tools look for it as it stands.
constexpr char kSectionCheckHead[] = "ValidateSettings(sl, tools::MakeAnyStruct(sl, settings.";
constexpr char kSectionCheckTail[] = "), msgs, bitFlags)";

// Wrapped sections and the backup limits both report through here, so the closing text has one
// form, such as "Error validating settings.netSettings".
void TraceRefusedSection(ozu::ITracer* tracer, const std::string& call, result_t result, const char* name) {
    OZU_TRACE_FAILED_RESULT(tracer, call.c_str(), result,
                            "Error validating "
                                << "settings." << name);
}

// One section, wrapped for the settings check; the wrapped copy lives for the one call.
template <class T>
result_t ValidateSection(ozu::IServiceLocator* sl, ozu::ITracer* tracer, const T& section, const char* name,
                         qel::ValidationMessages& msgs, modes::Type bitFlags) {
    const result_t result = ValidateSettings(sl, qel::tools::MakeAnyStruct(sl, section), msgs, bitFlags);
    if (OZU_FAILED(result)) {
        // The text is put together by hand because the real call has other argument names: for
        // "netSettings" it reads "ValidateSettings(sl, tools::MakeAnyStruct(sl,
        // settings.netSettings), msgs, bitFlags)".
        TraceRefusedSection(tracer, kSectionCheckHead + std::string(name) + kSectionCheckTail, result, name);
    }
    return result;
}

}  // namespace

ozu::types::string16_t PolicyProxyAddress(const qel::settings::QelPolicySettings& settings) {
    if (!settings.useProxy) {
        return {};
    }
    std::string text = "http://";
    if (settings.useProxyAuthentication) {
        text += ozu::text::Utf16ToMultibyte(settings.proxyUserName);
        if (!settings.proxyPassword.empty()) {
            text += ':';
            text += ozu::text::Utf16ToMultibyte(settings.proxyPassword);
        }
        text += '@';
    }
    text += ozu::text::Utf16ToMultibyte(settings.proxyHost);
    text += ':';
    text += std::to_string(settings.proxyPort);
    return ozu::text::NativeToUtf16(text);
}

result_t ValidatePolicySettings(ozu::IServiceLocator* sl, ozu::ITracer* tracer,
                                const qel::settings::QelPolicySettings& settings,
                                qel::ValidationMessages& msgs, modes::Type bitFlags) {
    const ozu::objptr_t<ozu::ITracer> hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // A missing locator is a mistake of the caller and not a fault of the settings, so it is
    // thrown instead of being written to the message list.
    if (sl == nullptr) {
        throw std::invalid_argument("A policy is checked without a service locator");
    }
    // The name must be spelled like the field, since it becomes part of the traced call text.
    const auto section = [&](const auto& record, const char* name) {
        return ValidateSection(sl, tracer, record, name, msgs, bitFlags);
    };
    // The bundle's backup limits are a part of the backup settings, not a kind of their own: they get
    // the limit checks of the backup settings.
    const auto backupLimits = [&] {
        // Keeps the text of the call beside its code, so that the refusal can be traced with the
        // call that was really made.
        const ozu::CheckedResult result =
            OZU_CHECKED_RESULT(ValidateBackupSettingsBase(tracer, settings.backupSettings, msgs));
        if (OZU_FAILED(result.code)) {
            TraceRefusedSection(tracer, result.expression, result.code, "backupSettings");
        }
        return result.code;
    };
    // The order of this table decides which fault is reported when several sections are bad. The
    // entries capture locals by reference, so they may run only within this call. A new section of
    // the bundle is not checked until it has an entry here.
    const std::function<result_t()> sections[] = {
        [&] { return section(settings.oasSettings, "oasSettings"); },
        [&] { return section(settings.oafimSettings, "oafimSettings"); },
        [&] {
            return section(settings.encryptionGuardHostBlockerSettings, "encryptionGuardHostBlockerSettings");
        },
        [&] { return section(settings.firewallSettings, "firewallSettings"); },
        [&] { return section(settings.webAvSettings, "webAvSettings"); },
        [&] { return section(settings.deviceControlSettings, "deviceControlSettings"); },
        [&] { return section(settings.rdmSettings, "rdmSettings"); },
        [&] { return section(settings.idsSettings, "idsSettings"); },
        [&] { return section(settings.appControlSettings, "appControlSettings"); },
        [&] { return section(settings.netSettings, "netSettings"); },
        backupLimits,
        [&] { return section(settings.containerSettings, "containerSettings"); },
        [&] { return section(settings.systemWatcherSettings, "systemWatcherSettings"); },
        [&] { return section(settings.moroEdrSettings, "moroEdrSettings"); },
    };
    // Only a failure leaves the loop. An accepting result other than 0 is dropped here, so a
    // caller learns of such a section from the message list and not from the returned value.
    for (const auto& validate : sections) {
        if (const result_t result = validate(); OZU_FAILED(result)) {
            return result;
        }
    }
    // Must start as success, because the proxy check reports through this variable and returns
    // nothing that is used.
    result_t res = ozu::sOk;
    ValidateProxy(tracer, PolicyProxyAddress(settings), msgs, res);
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(tracer, res))) {
        return res;
    }
    return OZU_TRACE_CHECK_RESULT(tracer, ValidateExcludes(tracer, settings.excludedMountPoints,
                                                           settings.memScanExcludedProgramPaths, msgs));
}

}  // namespace qel::validators
