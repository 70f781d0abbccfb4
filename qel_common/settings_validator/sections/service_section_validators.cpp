// The section validators that ask the locator for a platform service: device control (the week
// schedule parser) and the detection-and-response agent (the certificate store).

#include <initializer_list>

#include "ozu/text/convert.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/sections/certificates_manager.h"
#include "qel_common/settings_validator/sections/network_validators.h"
#include "qel_common/settings_validator/sections/section_validators.h"
#include "qel_common/settings_validator/sections/week_schedule_parser.h"
#include "qel_common/settings_validator/value_validators.h"

namespace qel::validators {
namespace {

// Wipes the secret of a certificate read for a check when the check is done, however it ends.
class SecretWipe {
public:
    // Only a reference is kept, so the certificate must outlive this object. Declaring it right
    // after the certificate ensures that, since locals are destroyed in reverse order.
    explicit SecretWipe(qel::ClientCertificate& certificate) noexcept : m_certificate(certificate) {}
    ~SecretWipe() { qel::WipeSecret(m_certificate); }
    SecretWipe(const SecretWipe&) = delete;
    SecretWipe& operator=(const SecretWipe&) = delete;

private:
    qel::ClientCertificate& m_certificate;
};

// The locator's provider of I; a missing locator has none.
template <class I>
result_t Find(ozu::IServiceLocator* sl, ozu::objptr_t<I>& service) noexcept {
    // A null locator gives a failure code like any other failed lookup, so callers need one test
    // for both, and a caller that can do without the service may ignore the result.
    return sl == nullptr ? ozu::eInvalidArgument : ozu::GetInterface(sl, service.Ref());
}

struct NumberBounds {
    const char* name;
    // A pointer to member lets a table row name a field without having a settings object; the
    // field must be a uint32_t of MoroEdrSettings.
    uint32_t qel::settings::MoroEdrSettings::*value;
    uint32_t min;
    uint32_t max;
};

// The rows are checked in this order, and a new numeric limit needs just a new row here. The name
// is what ValidateNumber is given to identify the setting.
constexpr NumberBounds kEdrBounds[] = {
    {"ConnectionTimeout", &qel::settings::MoroEdrSettings::connectionTimeout, 1, 60000},
    {"RequestTimeout", &qel::settings::MoroEdrSettings::requestTimeout, 1, 60000},
    {"SynchronizationPeriod", &qel::settings::MoroEdrSettings::synchronizationPeriod, 1, 60},
    {"MaximumDataTransferTime", &qel::settings::MoroEdrSettings::maximumDataTransferTime, 1, 3600},
    {"MaximumNumberOfEventsInHour", &qel::settings::MoroEdrSettings::maximumNumberOfEventsInHour, 10, 65535},
    {"EventLimitExceededPercentage", &qel::settings::MoroEdrSettings::eventLimitExceededPercentage, 5, 100},
};

// The calls that the failed-check lines of a missing component name; administrators' tools look for them as
// they stand.
constexpr char kScheduleParserCheck[] = "ozu::GetInterface(sl, weekSchedParser.Ref())";
// This text does not follow the code: renaming the variable or the lookup helper leaves it as it
// stands.
constexpr char kCertificatesManagerCheck[] = "ozu::GetInterface(sl, mgr.Ref())";

}  // namespace

// The parser is fetched first because no schedule can be checked without it. After that a fault
// sets eFail and the loop goes on, so one call reports the faults of all schedules.
result_t ValidateDeviceControlSettings(ozu::IServiceLocator* sl, ozu::ITracer* tracer,
                                       const qel::settings::DeviceControlSettings& settings,
                                       ValidationMessages& messages) {
    const ozu::objptr_t<ozu::ITracer> hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    ozu::objptr_t<qel::IWeekScheduleParser> weekSchedParser;
    const result_t found = Find(sl, weekSchedParser);
    if (OZU_FAILED(found)) {
        OZU_TRACE_FAILED_RESULT(tracer, kScheduleParserCheck, found,
                                "Cannot get IWeekScheduleParser interface");
        // The lookup's own failure code goes back and no message is added, so the caller learns of
        // this from the result alone.
        return found;
    }
    result_t result = ozu::sOk;
    for (const auto& schedule : settings.schedules) {
        if (schedule.name.empty()) {
            AddMessage(messages, Msg::ScheduleNameCanNotBeEmpty);
            result = ozu::eFail;
        }
        // An unnamed schedule still has its hours parsed, so one schedule can add two messages.
        // The parser takes 8-bit text, while the message below quotes the original UTF-16 value.
        const std::string text = ozu::text::Utf16ToMultibyte(schedule.daysHours);
        qel::WeekSchedule parsed;
        ozu::types::string8_t error;
        if (OZU_FAILED(
                weekSchedParser->Parse(ozu::types::string8_t(text.data(), text.size()), parsed, error))) {
            AddMessage(messages, Msg::InvalidValue1Settings2, schedule.daysHours, "DaysHours");
            result = ozu::eFail;
        }
    }
    const CheckRuleSchedules check(settings, messages, result);
    check(settings.hardDriveRules, "HardDrive");
    check(settings.removableDriveRules, "RemovableDrive");
    check(settings.floppyDriveRules, "FloppyDrive");
    check(settings.opticalDriveRules, "OpticalDrive");
    return result;
}

result_t ValidateMoroEdrSettings(ozu::IServiceLocator* sl, const qel::settings::MoroEdrSettings& settings,
                                 ValidationMessages& messages, modes::Type mode) {
    ozu::objptr_t<ozu::ITracer> tracer;
    Find(sl, tracer);  // without one nothing is traced
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    result_t result = ozu::sOk;
    // Turns any failure code into eFail and ignores successes, so a later good value cannot clear
    // an earlier fault.
    const auto check = [&result](result_t step) {
        if (OZU_FAILED(step)) {
            result = ozu::eFail;
        }
    };
    for (const auto& server : settings.servers) {
        // An empty address skips the host check, but the port of that server is checked all the
        // same.
        if (!server.address.empty()) {
            check(ValidateHostAddress(tracer.get(), server.address, "Address", messages));
        }
        check(ValidateNumber(tracer.get(), server.port, 1, 65535, "Port", messages));
    }
    for (const NumberBounds& bounds : kEdrBounds) {
        // The member access binds before the pointer-to-member operator, so this reads the row's
        // pointer first and then that field of the settings.
        check(ValidateNumber(tracer.get(), settings.*bounds.value, bounds.min, bounds.max, bounds.name,
                             messages));
    }
    // The conditions run left to right, so the certificate store is not touched when the mode bit
    // is set or no pinned certificate is used. A missing certificates manager also ends in eFail
    // here, though it adds no message.
    if ((mode & modes::SkipClientCertificate) == 0 && settings.useClientPinnedCertificate &&
        ValidateClientCertificate(sl, messages) != ozu::sOk) {
        result = ozu::eFail;
    }
    return result;
}

result_t ValidateClientCertificate(ozu::IServiceLocator* sl, ValidationMessages& messages) {
    ozu::objptr_t<ozu::ITracer> tracer;
    Find(sl, tracer);  // without one nothing is traced
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    ozu::objptr_t<qel::ICertificatesManager> mgr;
    const result_t found = Find(sl, mgr);
    if (OZU_FAILED(found)) {
        OZU_TRACE_FAILED_RESULT(tracer.get(), kCertificatesManagerCheck, found,
                                "Cannot get ICertificatesManager interface");
        return found;
    }
    qel::ClientCertificate certificate;
    // Set up before the read, so the wipe also happens when the read fails or adding a message
    // throws.
    const SecretWipe wipe(certificate);
    const result_t result = mgr->GetClientCertificate(qel::kEdrAgentCertificate, certificate);
    // Not found is tested ahead of the general failure so that an absent certificate gets its own
    // message.
    if (result == ozu::eNotFound) {
        AddMessage(messages, Msg::ClientCertificateNotFound);
    } else if (OZU_FAILED(result)) {
        AddMessage(messages, Msg::PmxMoroAgentCertificateError);
    }
    // Any non-failing answer becomes sOk, which the caller's comparison with sOk relies on.
    return OZU_FAILED(result) ? result : ozu::sOk;
}

}  // namespace qel::validators
