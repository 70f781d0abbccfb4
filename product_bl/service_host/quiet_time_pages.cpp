/*
 * Releases pages after a stretch of quiet through one timer, which is set again whenever work ends
 * or a task changes state, and whose OnQuiet checks the work count and the runs once more before
 * it releases.
 */
#include "product_bl/service_host/quiet_time_pages.h"

#include "ozu/object/runnable.h"

namespace qel {

QuietTimePages::QuietTimePages(Parts parts)
    : m_parts(std::move(parts)), m_onQuiet(ozu::MakeRunnable(&QuietTimePages::OnQuiet, this)) {}

void QuietTimePages::WorkBegan() noexcept {
    m_working.fetch_add(1);
}

void QuietTimePages::WorkEnded() noexcept {
    // The count before the subtraction: with two connections open, the first end sees 2 and arms
    // nothing.
    if (m_working.fetch_sub(1) == 1) {
        Settle();
    }
}

result_t QuietTimePages::OnMessageReceive(const Event& event) {
    if (event.type == types::EventName::TaskStateChanged) {
        Settle();
    }
    return ozu::sOk;
}

result_t QuietTimePages::GetReceiverName(ozu::types::string16_t& name) {
    name = u"QuietTimePages";
    return ozu::sOk;
}

void QuietTimePages::Stop() noexcept {
    {
        // The lock is dropped before Cancel, which waits for an OnQuiet under way: that one may
        // itself want the lock in Settle, and both would wait forever.
        std::lock_guard lock(m_arming);
        m_stopped = true;
    }
    (void)m_parts.timer->Cancel(m_onQuiet.get());
}

void QuietTimePages::Settle() noexcept {
    std::lock_guard lock(m_arming);
    if (!m_stopped) {
        // Arming again replaces the schedule: the quiet time counts from the latest work.
        (void)m_parts.timer->Set(m_onQuiet.get(), m_parts.quietMs);
    }
}

void QuietTimePages::OnQuiet() {
    if (m_working.load() != 0) {
        return;  // the connection's end arms the next quiet time
    }
    if (m_parts.runsInProgress()) {
        Settle();
        return;
    }
    m_parts.release();
}

}  // namespace qel
