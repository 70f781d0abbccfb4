#pragma once

// qel::SyslogOutput: copies events to syslog, one line each in the event text's syslog style, while
// the application settings enable syslog output. The policy decides which event types go there; where
// it gives no answer, the built-in set of syslog event types does. It subscribes itself to the event
// bus when created and unsubscribes when released; the bus counts as wanted for it only the types that
// may go to syslog, as the policy answers when the subscriptions change.
//
// Called by the bus on its delivering thread; the writer must accept calls from any thread. Requires
// the allocator, the tracer and the events subscription in the locator; the settings provider and the
// policy provider are asked for each event (without settings nothing is written).

#include <functional>
#include <string_view>

#include "ozu/object/object.h"
#include "qel_common/events/event_interfaces.h"

namespace qel {

class SyslogOutput : public ozu::object::Ifaces<IEventsReceiver, IReceivedEventTypes>,
                     public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                     private ozu::NonCopyable {
public:
    // Gets one line without its newline.
    using Writer = std::function<void(std::string_view line)>;

    // Writes to syslog at LOG_INFO.
    explicit SyslogOutput(ozu::IServiceLocator* locator);
    SyslogOutput(ozu::IServiceLocator* locator, Writer writer);

    // Subscribes to every event type.
    result_t FinalConstruct();
    void FinalRelease();

    // sOk whether or not the event went to syslog.
    result_t OnMessageReceive(const Event& event) override;
    result_t GetReceiverName(ozu::types::string16_t& name) override;
    // The types that may go to syslog, whether or not the settings enable it now.
    bool ActsOn(types::EventName::Type type) const noexcept override;

private:
    bool IsEnabled() const;
    bool IsSyslogEvent(types::EventName::Type type) const;

    const Writer m_writer;
    ozu::objptr_t<IEventsSubscription> m_subscription;
};

}  // namespace qel
