#pragma once
// qel::MdrCasTaskCreator keeps the monitoring agent's scan task, "Mdr_Autostart_Scan", in step with the
// agent: an MdrStatusChanged event with MdrStatus Active creates it (an on-demand scan of the startup
// objects every 24 hours at idle priority), Inactive deletes it. Whether the task exists is asked of the
// task manager each time; nothing is kept.
//
// Made and released by the product controller on its thread; events come on the event bus's delivery
// thread, which makes the task manager's calls.

#include <cstdint>

#include "ozu/object/object.h"
#include "qel_common/events/event_interfaces.h"

namespace qel {

// The task's StartTime for a task created at now (100-ns ticks since 1970): the local time 30 minutes
// later, repeated every 24 hours. Throws ozu::datetime::TimeSystemError for a time it cannot show.
ozu::types::string16_t MdrScanStartTime(int64_t now);

class MdrCasTaskCreatorImpl
    : public ozu::ObjectRootEx<
          ozu::CompositeServiceStrategyHelper<ozu::ServiceStrategyAdapter<ozu::TracerProvider>,
                                              ozu::ServiceStrategyAdapter<ozu::ServiceLocatorProvider>>>,
      public ozu::object::Ifaces<IEventsReceiver>,
      private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit MdrCasTaskCreatorImpl(ozu::IServiceLocator* locator);

    // Always sOk; a failure shows in the trace only.
    result_t OnMessageReceive(const Event& event) override;
    result_t GetReceiverName(ozu::types::string16_t& name) override;

    // sOk once created, sFalse when a task of the name exists (it is left as it is), else the failure.
    result_t CreateMdrCasTask();
    // sOk whether or not the task manager deleted the task; the failure to reach it.
    result_t DeleteMdrCasTask();
};

class MdrCasTaskCreator : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                          public ozu::object::Ifaces<>,
                          private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Subscribes the receiver to MdrStatusChanged. Throws ozu::GetInterfaceException without an
    // allocator or a tracer, ozu::CheckResultFailedException without the events subscription or when
    // it refuses the receiver.
    explicit MdrCasTaskCreator(ozu::IServiceLocator* locator);
    ~MdrCasTaskCreator();

private:
    ozu::objptr_t<IEventsSubscription> m_subscription;
    ozu::objptr_t<MdrCasTaskCreatorImpl> m_receiver;
};

}  // namespace qel
