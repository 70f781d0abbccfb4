/*
 * Carries out single maintenance requests, most of them by looking up an interface in the locator,
 * calling it and handing the first failure's code back to the caller. Where strings, settings or
 * events are built, exceptions are caught and turned into result codes. The file comparison stands
 * apart: it uses neither the locator nor a tracer and answers only true or false.
 */
#include "product_bl/tools/maintenance_tools.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <ios>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/platform_services/object_scanner_settings.h"
#include "qel_common/tools/long_path/long_path.h"
#include "qel_common/tools/product_paths/product_paths.h"
#include "qel_common/tools/startup_text/startup_text.h"

namespace qel::tools {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kObjectScannerSettingsCheck[] =
    "tools::UpdateServiceSettingsSync( sl, antimalware::object_scanner::eCLSID, modifier)";

using antimalware::object_scanner::ObjectScannerSettings;
using licensing::agreements::AcceptanceFact;
using licensing::agreements::IAgreementsManager;
using types::AdditionalName;

// Built once when the program loads, so that the loop over the acceptance facts compares and adds
// ready strings instead of converting the constants for each fact.
const ozu::types::string8_t kIxaRequests(kIxaRequestsAgreementId);
const ozu::types::string8_t kIxaStatistics(kIxaStatisticsAgreementId);
const ozu::types::string8_t kIxaStatement(kIxaStatementId);

// The locator's tracer, or none.
ozu::objptr_t<ozu::ITracer> TracerOf(ozu::IServiceLocator* sl) {
    // A failed lookup is ignored and leaves the pointer null, so callers go on with their work and
    // pass a null tracer to the trace macros.
    ozu::objptr_t<ozu::ITracer> tracer;
    if (sl != nullptr) {
        (void)ozu::GetInterface(sl, tracer.Ref());
    }
    return tracer;
}

// The size with links followed; 0 when it cannot be read.
off_t SizeOf(const ozu::types::string8_t& path) {
    // Zero stands both for an empty file and for a path that Stat cannot examine, so a caller that
    // must tell them apart needs its own check first.
    struct stat status {};
    return Stat(path, status) == 0 ? status.st_size : 0;
}

}  // namespace

result_t ChangeMaxPathSizeSetting(ozu::IServiceLocator* sl, uint32_t maxPathSize) {
    if (sl == nullptr) {
        return ozu::eInvalidArgument;
    }
    const auto tracer = TracerOf(sl);
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    ozu::objptr_t<IKernelInterceptor> kernelInterceptor;
    result_t result = OZU_TRACE_CHECK_RESULT(tracer.get(), ozu::GetInterface(sl, kernelInterceptor.Ref()),
                                             "Cannot get IKernelInterceptor interface");
    if (OZU_SUCCEEDED(result)) {
        result = OZU_TRACE_CHECK_RESULT(tracer.get(), kernelInterceptor->SetMaxPathSize(maxPathSize),
                                        "Cannot set max path size");
    }
    // Success codes other than sOk are flattened to sOk, so callers see either a failure or
    // exactly sOk.
    return OZU_FAILED(result) ? result : ozu::sOk;
}

result_t ChangeOtherDetectionSettings(ozu::IServiceLocator* sl, bool enable) {
    const auto tracer = TracerOf(sl);
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    // The list is rewritten as a whole: clearing first keeps repeated calls from adding
    // duplicates, and also drops any other type that was on it. Enabling leaves the list empty, so
    // nothing is skipped; disabling leaves exactly the three types below.
    const auto modifier = [enable](ObjectScannerSettings& settings) {
        settings.skippedDetectTypes.clear();
        if (!enable) {
            for (const auto type : {types::DetectType::Adware, types::DetectType::Pornware,
                                    types::DetectType::SuspiciousPackedFiles}) {
                settings.skippedDetectTypes.push_back(static_cast<uint32_t>(type));
            }
        }
    };
    result_t result = ozu::sOk;
    try {
        result = UpdateServiceSettingsSync(sl, antimalware::object_scanner::eCLSID, modifier);
    } catch (...) {
        // An exception becomes a result code here, so that it passes through the same failure
        // check as an ordinary error.
        result = ozu::ManageException(tracer.get(), "Cannot update the object scanner's settings: ");
    }
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer.get(), kObjectScannerSettingsCheck, result);
        return result;
    }
    return ozu::sOk;
}

result_t PublishIxaStateChangedEvent(ozu::IServiceLocator* sl, ozu::ITracer* tracer,
                                     qel::types::Initiator::Type initiator, qel::types::IxaState::Type state,
                                     const ozu::optional_t<qel::UserInfo>& user) {
    const ozu::objptr_t<ozu::ITracer> holder(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    if (sl == nullptr) {
        return ozu::eInvalidArgument;
    }
    ozu::objptr_t<INonRemoteEventPublisher> eventPublisher;
    result_t result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(sl, eventPublisher.Ref()),
                                             "Cannot get IEventPublisher interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    ozu::objptr_t<IAgreementsManager> agr;
    result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(sl, agr.Ref()),
                                    "Cannot get licensing::agreements::IAgreementsManager interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    try {
        ozu::types::vector_t<AcceptanceFact> facts;
        result =
            OZU_TRACE_CHECK_RESULT(tracer, agr->GetAllAcceptanceFacts(facts), "Cannot get acceptance facts");
        if (OZU_FAILED(result)) {
            return result;
        }
        Event event(types::EventName::IxaStateChanged, types::DangerLevel::Informational, initiator);
        // Only the uid and the name are carried over. Without a user the event keeps whatever its
        // constructor set.
        if (user) {
            event.user = UserInfo{user->uid, user->name};
        }
        (void)event.AddData(AdditionalName::IxaState, static_cast<uint32_t>(state));
        // Only the value 1 counts as accepted; 0 or any other number is reported as Denied.
        const auto acceptance = [](const AcceptanceFact& fact) {
            return static_cast<uint32_t>(fact.accepted == 1 ? types::IxaStatementAcceptance::Accepted
                                                            : types::IxaStatementAcceptance::Denied);
        };
        // Facts of other agreements are passed over, and with no matching fact the event carries
        // the state alone. Both branches add the same statement id; the data names tell which
        // agreement it belongs to.
        for (const AcceptanceFact& fact : facts) {
            if (fact.agreementId == kIxaRequests) {
                (void)event.AddData(AdditionalName::IxaStatementId, kIxaStatement);
                (void)event.AddData(AdditionalName::IxaAcceptance, acceptance(fact));
            } else if (fact.agreementId == kIxaStatistics) {
                (void)event.AddData(AdditionalName::IxaStatisticsId, kIxaStatement);
                (void)event.AddData(AdditionalName::IxaStatisticsAcceptance, acceptance(fact));
            }
        }
        (void)OZU_TRACE_CHECK_RESULT(tracer, eventPublisher->Publish(std::move(event)),
                                     "Cannot publish the IXA state event");
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(tracer, "Cannot publish the IXA state event: ");
    }
}

std::wstring GetEnvIdForPackageType(const ozu::types::string8_t& packageType) {
    static constexpr std::pair<std::string_view, const wchar_t*> kEnvironments[] = {
        {"deb", L"linux_deb_x86_64"},
        {"rpm", L"linux_rpm_x86_64"},
    };
    // The match is exact and case-sensitive: "deb" gives linux_deb_x86_64, while "DEB" falls
    // through to the empty string, which GetTargetFilter turns into eNotSupported.
    for (const auto& [type, id] : kEnvironments) {
        if (packageType == type) {
            return id;
        }
    }
    return {};
}

// The filter is both input and output and must already hold a ":Lang=" segment. For package type
// deb, target T and language de, ":Lang=en:X=1" first grows to
// ":Lang=en:X=1:OS=linux_deb_x86_64:target=T" and then becomes
// ":Lang=de:X=1:OS=linux_deb_x86_64:target=T".
result_t GetTargetFilter(ozu::IServiceLocator* sl, ozu::types::string16_t& filter) {
    using ozu::types::string16_t;
    if (sl == nullptr) {
        return ozu::eInvalidArgument;
    }
    const auto tracer = TracerOf(sl);
    try {
        ozu::objptr_t<IStartupDataProvider> startupDataProvider;
        result_t result =
            OZU_TRACE_CHECK_RESULT(tracer.get(), ozu::GetInterface(sl, startupDataProvider.Ref()),
                                   "Cannot get IStartupDataProvider interface");
        if (OZU_FAILED(result)) {
            return result;
        }
        const loader::StartupData& data = startupDataProvider->GetStartupData();
        const std::wstring envId = GetEnvIdForPackageType(data.packageType);
        if (envId.empty()) {
            return ozu::eNotSupported;
        }
        // From here on the caller's string is changed in place, so a later failure leaves the
        // appended text in it. The package type is checked before this, so an unsupported one
        // leaves the filter untouched.
        filter += u":OS=";
        filter += ozu::text::WideToString16(envId);

        ozu::objptr_t<ITargetFilterValueProvider> targetProvider;
        string16_t target;
        result = OZU_TRACE_CHECK_RESULT(tracer.get(), ozu::GetInterface(sl, targetProvider.Ref()),
                                        "Cannot get ITargetFilterValueProvider interface");
        // The value is asked for only when the provider was found; the check below then covers a
        // failure of either step.
        if (OZU_SUCCEEDED(result)) {
            result = OZU_TRACE_CHECK_RESULT(tracer.get(), targetProvider->GetTargetValue(target),
                                            "Cannot get target value");
        }
        if (OZU_FAILED(result)) {
            return result;
        }
        filter += u":target=";
        filter += target;

        constexpr std::u16string_view kLang = u":Lang=";
        // Finds the first ":Lang=" only. The new segments were appended at the end, so one in the
        // caller's own text is met before them.
        const std::size_t start = filter.find(kLang);
        if (!OZU_TRACE_CHECK(tracer.get(), start != string16_t::npos, "Invalid filter format")) {
            return ozu::eFail;
        }
        // Searching from start + 1 steps over the segment's own colon. In ":Lang=en:X=1" start is
        // 0 and end is 8. When the language is the caller's last segment, the colon of the
        // appended ":OS=" ends it, which is why appending comes first.
        const std::size_t end = filter.find(u':', start + 1);
        if (!OZU_TRACE_CHECK(tracer.get(), end != string16_t::npos, "Invalid filter format")) {
            return ozu::eFail;
        }
        // Keeps the text before the segment, writes the tag and the new language, then copies the
        // rest from its colon on. Building it apart leaves the offsets valid until the final move.
        string16_t replaced = filter.substr(0, start);
        replaced += kLang;
        replaced += Utf16FromChars(data.productLanguage);
        replaced += filter.view().substr(end);
        filter = std::move(replaced);
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

bool FilesEqual(const ozu::types::string8_t& first, const ozu::types::string8_t& second) {
    struct stat status {};
    // LStat looks at the path itself, so a link is examined here without being followed; the
    // fields it fills are not used. The sizes below are taken with links followed.
    if (LStat(first, status) != 0 || LStat(second, status) != 0) {
        return false;
    }
    // Different sizes settle the answer without reading any content.
    if (SizeOf(first) != SizeOf(second)) {
        return false;
    }
    // A file that cannot be opened reads as empty.
    std::ifstream one(std::string(first.view()), std::ios::binary);
    std::ifstream other(std::string(second.view()), std::ios::binary);
    // Both buffers live on the stack, 128 KiB together, which the calling thread must have room
    // for.
    std::array<char, 65536> a{}, b{};
    for (;;) {
        one.read(a.data(), a.size());
        other.read(b.data(), b.size());
        // The last read usually comes up short, so only the bytes really read are compared. Two
        // equal files of 70000 bytes give 65536, then 4464, then 0.
        const std::streamsize got = one.gcount();
        if (got != other.gcount() || !std::equal(a.data(), a.data() + got, b.data())) {
            return false;
        }
        // Both streams gave nothing in the same round, so they ended together with no difference
        // found.
        if (got == 0) {
            return true;
        }
    }
}

}  // namespace qel::tools
