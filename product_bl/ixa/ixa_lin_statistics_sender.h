#pragma once
// qel::IxaLinStatisticsSender hands the installation's statistics record to the cloud-network client five
// minutes after FinalConstruct and then 24 hours after the end of each run, when the client's gate wants
// it. Runs come on the platform timer's thread, one at a time; FinalConstruct and the last Release on
// the service host's.
//
// The timer's action holds the sender's job (what a run uses) with a reference of its own, and the
// sender cancels the action at its release: a run that the cancel could not stop still finds its job
// alive and, seeing the sender stopped, does not arm the next one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "ozu/object/object.h"
#include "ozu/system/timer.h"
#include "product_bl/ixa/ixa_statistics.h"

namespace qel {

// What a run reads of the machine, as a seam for tests.
struct IxaStatisticsSources {
    // The installation date as 100-ns ticks since 1970; a failure leaves ticks unchanged.
    std::function<result_t(int64_t& ticks)> readInstallDate;
    // Examined without following a link.
    std::string guiProgram;
    // Asked at the first run only.
    std::function<bool()> insideContainer;

    // The product's own: its install_date.txt, its GUI program, its container marker (whose answer the
    // whole process shares).
    static IxaStatisticsSources Product();
};

// The component status of an entry of the application information (running, availability).
std::uint32_t ComponentStatus(bool running, std::uint32_t availability);
// Up to three leading letters a-z (either case), five bits each, the first in the lowest bits.
std::uint16_t PackLocalization(const ozu::types::string8_t& language);

class IxaLinStatisticsJob : public ozu::object::Ifaces<>, private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    IxaLinStatisticsJob(ozu::IServiceLocator* locator, ozu::ITracer* tracer, IxaStatisticsSources sources);

    // The timer and the action that runs this job; the timer holds the action while it runs it.
    void Attach(ozu::ITimer* timer, ozu::IRunnable* action);
    // Sends, then arms the action again for the period unless the sender stopped.
    void Run();
    // sOk once the record went to the sink, sFalse when the gate does not want it, else the failure
    // of a step; never throws.
    result_t SendStatistics();
    void Stop() { m_stopped = true; }

private:
    result_t Collect(ixa::stat::ProductComponentsInfo& record);
    bool InsideContainer();

    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    const IxaStatisticsSources m_sources;
    ozu::objptr_t<ozu::ITimer> m_timer;
    ozu::IRunnable* m_action = nullptr;
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_insideContainer{-1};  // -1 until asked
};

class IxaLinStatisticsSender : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                               public ozu::object::Ifaces<>,
                               private ozu::NonCopyable {
public:
    static constexpr uint32_t kPeriodMs = 86400000;
    static constexpr uint32_t kInitialTimeoutMs = 300000;

    // Throws ozu::GetInterfaceException without an allocator or a tracer.
    explicit IxaLinStatisticsSender(ozu::IServiceLocator* locator,
                                    IxaStatisticsSources sources = IxaStatisticsSources::Product());

    // Arms the first run; the timer's absence or refusal is returned, with nothing armed.
    result_t FinalConstruct();
    result_t FinalRelease();

    void Run() { m_job->Run(); }
    result_t SendStatistics() { return m_job->SendStatistics(); }

private:
    ozu::objptr_t<ozu::ITimer> m_timer;
    const uint32_t m_period = kPeriodMs;
    const uint32_t m_initialTimeout = kInitialTimeoutMs;
    ozu::objptr_t<IxaLinStatisticsJob> m_job;
    ozu::objptr_t<ozu::IRunnable> m_sender;
};

}  // namespace qel
