#pragma once
// qel::QuietTimePages gives back what the service does not need at rest (tools::ReleaseUnusedPages:
// the heap's free pages, and the read-only file pages that come back from the page cache on use) once
// it has been quiet for a while after work: quietMs after the last control connection closed or the
// last task state changed, when no connection is open and no run of a task goes on (resident tasks,
// which protect until stopped, do not count). A run still going when the time is up puts the release
// off by another quiet time. Nothing is armed before the first work, so a service at rest is not woken.
//
// WorkBegan and WorkEnded come on the transport's threads, task events on the event bus's delivery
// thread, the release on the platform timer's thread; they meet in an atomic count and in the timer,
// which runs the release alone. Work that begins during a release goes on beside it and arms the next.
// REQUIRES: Stop before the last reference goes (the timer's action points back at the object).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "ozu/object/object.h"
#include "ozu/system/timer.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/tools/resident_pages/work_activity.h"

namespace qel {

class QuietTimePages : public ozu::object::Ifaces<IWorkActivity, IEventsReceiver>, private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    static constexpr std::uint32_t kQuietMs = 5000;

    struct Parts {
        ozu::objptr_t<ozu::ITimer> timer;
        std::function<bool()> runsInProgress;  // whether a run of a task goes on
        std::function<void()> release;         // gives the pages back
        std::uint32_t quietMs = kQuietMs;
    };

    explicit QuietTimePages(Parts parts);

    void WorkBegan() noexcept override;
    void WorkEnded() noexcept override;

    // A TaskStateChanged event counts as work that just ended; other events change nothing.
    result_t OnMessageReceive(const Event& event) override;
    result_t GetReceiverName(ozu::types::string16_t& name) override;

    // Counts as work that just ended (the service's start): the release follows a quiet time.
    void Settle() noexcept;

    // Disarms the timer and waits for a release under way; later work arms nothing.
    void Stop() noexcept;

private:
    void OnQuiet();

    Parts m_parts;
    ozu::objptr_t<ozu::IRunnable> m_onQuiet;
    std::atomic<int> m_working{0};
    std::mutex m_arming;  // orders Arm against Stop
    bool m_stopped = false;
};

}  // namespace qel
