#pragma once

// What the task manager runs on, for tests: a root locator with the heap allocator, a recording
// tracer, the meta-information registry, the binary serializer, the storage services and a publisher
// that records the events it is given, the scanning engine; a temporary folder for the task file and
// scan trees.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ozu/object/object.h"
#include "ozu/trace/recording_tracer.h"
#include "platform/root_locator/root_locator.h"
#include "platform/task_manager/task_types.h"
#include "qel_common/events/event_interfaces.h"

namespace platform::task_manager::testing {

class RecordingPublisher : public ozu::object::Ifaces<qel::INonRemoteEventPublisher, qel::IEventPublisher> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t Publish(qel::Event&& event) override;
    result_t Publish(const qel::Event& event) override;

    std::vector<qel::Event> Events() const;
    // Waits until an event satisfies done; false when none did within a generous bound (a hang).
    bool WaitFor(const std::function<bool(const qel::Event&)>& done) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_published;
    std::vector<qel::Event> m_events;
};

// A resident engine that records what it is told; Start answers startResult.
class FakeResidentEngine : public ozu::object::Ifaces<IResidentEngine> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t Start(const ResidentTask& task, const ozu::any_struct_t&) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("start " + std::to_string(task.taskId));
        m_protecting = OZU_SUCCEEDED(startResult);
        return startResult;
    }
    result_t Apply(const ozu::any_struct_t&) override { return Record("apply", m_protecting); }
    result_t Suspend() override { return Record("suspend", false); }
    result_t Resume() override { return Record("resume", true); }
    void Stop() override { (void)Record("stop", false); }
    qel::ScanTaskStatistic Statistic() const override {
        std::lock_guard lock(m_mutex);
        qel::ScanTaskStatistic statistic;
        statistic.scannedObjects = m_calls.empty() ? 0 : 7;  // counted once started
        return statistic;
    }
    std::uint32_t Availability() const override { return 1; }
    bool Protecting() const override {
        std::lock_guard lock(m_mutex);
        return m_protecting;
    }
    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    result_t startResult = ozu::sOk;

private:
    result_t Record(const char* call, bool protecting) {
        std::lock_guard lock(m_mutex);
        m_calls.emplace_back(call);
        m_protecting = protecting;
        return ozu::sOk;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    bool m_protecting = false;
};

class TaskServices {
public:
    TaskServices();
    ~TaskServices();

    ozu::IServiceLocator* Locator() const { return m_root.get(); }
    RootLocator& Root() const { return *m_root; }
    RecordingPublisher& Publisher() const { return *m_publisher; }
    const std::filesystem::path& Folder() const { return m_folder; }
    // The engines of the resident kinds "OAS" and "Firewall"; the other resident kinds have none.
    FakeResidentEngine& Resident(std::u16string_view type) const {
        return type == u"OAS" ? *m_onAccess : *m_firewall;
    }
    std::string StorePath() const { return (m_folder / "task_manager" / "tasks.bin").string(); }

private:
    std::filesystem::path m_folder;
    ozu::RecordingTracer m_tracer{ozu::eTraceError};
    ozu::objptr_t<RootLocator> m_root;
    ozu::objptr_t<RecordingPublisher> m_publisher;
    ozu::objptr_t<FakeResidentEngine> m_onAccess;
    ozu::objptr_t<FakeResidentEngine> m_firewall;
};

// The TaskState field of a TaskStateChanged event, or -1 for another event.
int StateOf(const qel::Event& event);
std::uint64_t RuntimeIdOf(const qel::Event& event);

}  // namespace platform::task_manager::testing

namespace platform::task_manager::testing {

// UTF-16 text as ASCII, for messages.
std::string Narrow16(const char16_t* text);

}  // namespace platform::task_manager::testing
