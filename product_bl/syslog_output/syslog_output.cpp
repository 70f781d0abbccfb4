/*
 * Turns events from the bus into single lines of text and hands them to a writer, which is syslog
 * unless the second constructor is given another. FinalConstruct puts the object on the bus and
 * FinalRelease takes it off. For each event the type is tested first and the settings second, and
 * both tests ask the locator for their provider anew, so nothing is cached between events.
 */
#include "product_bl/syslog_output/syslog_output.h"

#include <syslog.h>

#include <sstream>
#include <string>

#include "ozu/exceptions/manage_exception.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/app_settings/policy_provider.h"
#include "qel_common/tools/event_text/event_text.h"
#include "qel_common/tools/syslog_events/syslog_events.h"

namespace qel {
namespace {

constexpr int kSyslogStyle = 1;

// The explicit length is needed because a string_view need not end in a zero byte, and the fixed
// format keeps percent signs in the event's text from being read as conversions.
void WriteToSyslog(std::string_view line) {
    ::syslog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
}

}  // namespace

SyslogOutput::SyslogOutput(ozu::IServiceLocator* locator) : SyslogOutput(locator, WriteToSyslog) {}

SyslogOutput::SyslogOutput(ozu::IServiceLocator* locator, Writer writer)
    : ObjectRootEx(locator), m_writer(std::move(writer)) {}

result_t SyslogOutput::FinalConstruct() {
    result_t result =
        OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), m_subscription.Ref()),
                               "Cannot get IEventsSubscription");
    if (OZU_SUCCEEDED(result)) {
        EventFilter everything;
        // Emptied so that the filter leaves no type out; the choice is made for each event in
        // OnMessageReceive.
        everything.excludedEventTypes.clear();
        result = OZU_TRACE_CHECK_RESULT(GetTracer(), m_subscription->Subscribe(this, everything),
                                        "Cannot subscribe the syslog output");
    }
    if (OZU_FAILED(result)) {
        // Keeps m_subscription set only while subscribed, which is what FinalRelease tests.
        m_subscription.reset();
    }
    return result;
}

void SyslogOutput::FinalRelease() {
    if (m_subscription) {
        (void)m_subscription->Unsubscribe(this);
        m_subscription.reset();
    }
}

result_t SyslogOutput::OnMessageReceive(const Event& event) {
    try {
        // The type first: the settings are read only for an event that may go to syslog.
        if (IsSyslogEvent(event.type) && IsEnabled()) {
            std::ostringstream text;
            tools::WriteEventText(event, kSyslogStyle, text);
            m_writer(text.view());
        }
    } catch (...) {
        (void)ozu::ManageException(GetTracer(), "Cannot write an event to syslog: ");
    }
    return ozu::sOk;
}

result_t SyslogOutput::GetReceiverName(ozu::types::string16_t& name) {
    name = u"SyslogOutput";
    return ozu::sOk;
}

bool SyslogOutput::ActsOn(types::EventName::Type type) const noexcept {
    try {
        return IsSyslogEvent(type);
    } catch (...) {
        // When in doubt the type counts as wanted: OnMessageReceive can still turn the event down.
        return true;
    }
}

bool SyslogOutput::IsEnabled() const {
    ozu::objptr_t<INonRemoteAppSettingsProvider> provider;
    settings::AppSettings appSettings;
    return OZU_SUCCEEDED(ozu::GetInterface(GetServiceLocator(), provider.Ref())) &&
           OZU_SUCCEEDED(provider->GetShadowedAppSettings(appSettings)) && appSettings.useSyslog;
}

bool SyslogOutput::IsSyslogEvent(types::EventName::Type type) const {
    ozu::objptr_t<IPolicyProvider> policy;
    bool syslog = false;
    // An answer from the policy is final, even a false one; only a failure leads to the built-in
    // set.
    if (OZU_SUCCEEDED(ozu::GetInterface(GetServiceLocator(), policy.Ref())) &&
        OZU_SUCCEEDED(policy->IsSyslogEvent(type, syslog))) {
        return syslog;
    }
    return tools::GetSyslogEventTypes().contains(static_cast<std::uint32_t>(type));
}

}  // namespace qel
