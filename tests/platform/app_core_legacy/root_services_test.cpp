/*
 * Checks that one call builds a locator through which the basic services can be reached and used.
 * The fixture creates a new root for each test with the tracer at debug level. The tests then
 * allocate a block, run a task in a pool, create a component whose constructor traces, write
 * settings as JSON, and make creation fail. A small component and a channel that keeps its lines
 * in memory stand at both ends of the trace path.
 */
#include "platform/app_core_legacy/root_services.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ozu/object/object.h"
#include "ozu/object/runnable.h"
#include "ozu/storage/json_storage.h"
#include "ozu/system/thread_pool.h"
#include "ozu/system/timer.h"
#include "ozu/trace/tracer_configurator.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/settings_meta_info.h"
#include "qel_common/settings/task_schedule.h"
#include "qel_common/settings_tools_json/settings_tools_json.h"

namespace platform {
namespace {

// The destructor is protected and not virtual, so a holder of the interface cannot delete the
// object through it and has to release its reference instead.
class IGreeter : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x6E3E7001);
    virtual int Greet() = 0;

protected:
    ~IGreeter() = default;
};

// A component as the product writes them.
class Greeter : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>, public ozu::object::Ifaces<IGreeter> {
public:
    // The base class must receive the locator first, because GetTracer() is used already in the
    // constructor body.
    explicit Greeter(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "platform::Greeter::Greeter(ozu::IServiceLocator*)");
    }
    int Greet() override { return 1; }
};

// Stores each entry as its level, a space and its message. The message comes as a begin and end
// pointer, so it is copied by range and needs no terminating zero.
class KeepingChannel : public ozu::object::Ifaces<ozu::tracer::IChannel> {
public:
    result_t Write(const ozu::tracer::TraceEntry& entry) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::to_string(entry.level) + " " +
                          std::string(entry.messageBegin, entry.messageEnd));
        return ozu::sOk;
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // writing.
    std::vector<std::string> Lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class RootServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RootServicesOptions options;
        // The constructor of Greeter traces at debug level; the tracer is set to let that level
        // through, so the line can reach the channel.
        options.tracer.level = ozu::eTraceDebug;
        ASSERT_EQ(CreateRootServices(options, m_root.Ref()), ozu::sOk);
    }

    ozu::objptr_t<ozu::IServiceLocator> m_root;
};

TEST_F(RootServicesTest, AnswersEveryRootService) {
    ozu::objptr_t<ozu::IAllocator> allocator;
    ozu::objptr_t<ozu::ITracer> tracer;
    ozu::objptr_t<ozu::IThreadPoolFactory> pools;
    ozu::objptr_t<ozu::ITimer> timer;
    ASSERT_EQ(ozu::GetInterface(m_root, allocator.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::GetInterface(m_root, tracer.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::GetInterface(m_root, pools.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::GetInterface(m_root, timer.Ref()), ozu::sOk);
    ozu::objptr_t<ozu::tracer::ITracerConfigurator> configurator;
    // The configurator is asked of the tracer object, not of the root, since it is another
    // interface of the same object.
    EXPECT_EQ(tracer.QueryInterface(configurator.Ref()), ozu::sOk);
    ozu::objptr_t<ozu::IJsonStorageFactory> json;
    EXPECT_EQ(ozu::GetInterface(m_root, json.Ref()), ozu::sOk);

    void* block = allocator->Alloc(64);
    ASSERT_NE(block, nullptr);
    allocator->Free(block);

    ozu::objptr_t<ozu::IThreadPool> pool;
    ASSERT_EQ(pools->CreateThreadPool({0, 1, 0xFFFFFFFF, 5000, false}, nullptr, pool.Ref()), ozu::sOk);
    // The task changes this local through a reference, so it must stay alive until WaitTasks
    // returns. The wait also makes it valid to read the plain int afterwards.
    int runs = 0;
    ASSERT_EQ(pool->AddTask(ozu::MakeRunnable([&runs] { ++runs; }), nullptr), ozu::sOk);
    ASSERT_EQ(pool->WaitTasks(), ozu::sOk);
    EXPECT_EQ(runs, 1);
}

TEST_F(RootServicesTest, ComponentCreatedThroughTheRootTracesItsSignature) {
    ozu::objptr_t<ozu::ITracer> tracer;
    ASSERT_EQ(ozu::GetInterface(m_root, tracer.Ref()), ozu::sOk);
    ozu::objptr_t<ozu::tracer::ITracerConfigurator> configurator;
    ASSERT_EQ(tracer.QueryInterface(configurator.Ref()), ozu::sOk);
    ozu::objptr_t<KeepingChannel> channel(new ozu::Object<KeepingChannel, ozu::SimpleObjectFactory>(), false);
    ASSERT_EQ(configurator->SetTracerChannel(channel.get()), ozu::sOk);

    // Counted after the channel is created, so the difference comes from the greeter alone. The
    // count has to return to this value once its last reference is released.
    const uint32_t before = ozu::GetModuleObjectCount();
    ozu::objptr_t<Greeter> greeter;
    ASSERT_EQ(ozu::CreateInstance(m_root, greeter.Ref()), ozu::sOk);
    EXPECT_EQ(greeter->Greet(), 1);
    // The 800 is the number of the debug level as the channel writes it. Comparing the whole list
    // also shows that creating the component traces nothing else.
    EXPECT_EQ(channel->Lines(),
              std::vector<std::string>{"800 platform::Greeter::Greeter(ozu::IServiceLocator*)"});
    greeter.reset();
    EXPECT_EQ(ozu::GetModuleObjectCount(), before);
    // The tracer belongs to the fixture's root, which outlives this test body, so the local
    // channel is taken off before it goes out of scope.
    configurator->SetTracerChannel(nullptr);
}

TEST_F(RootServicesTest, WritesSettingsAsJson) {
    // Registration comes before the schedule is wrapped and written, as both of those steps work
    // through the same root.
    ASSERT_EQ(qel::settings::RegisterSettingsMetaInfo(m_root.get()), ozu::sOk);
    qel::settings::TaskSchedule schedule;
    // Only the start time is set here, so the other three values in the expected text are
    // defaults.
    schedule.startTime = u"15:50:00;Fri";
    std::ostringstream json;
    ASSERT_EQ(qel::tools::json::WriteSettingsJson(m_root.get(),
                                                  qel::tools::MakeAnyStruct(m_root.get(), schedule), json),
              ozu::sOk);
    EXPECT_EQ(json.str(),
              "{\n"
              "   \"RandomInterval\" : 99,\n"
              "   \"RuleType\" : 6,\n"
              "   \"RunMissedStartRules\" : \"1\",\n"
              "   \"StartTime\" : \"15:50:00;Fri\"\n"
              "}\n");
}

TEST_F(RootServicesTest, FailingStepLeavesNothing) {
    RootServicesOptions options;
    options.tracer.path = "/nonexistent-folder/trace.log";
    // A separate pointer, so the root from SetUp is not involved. The log's folder does not exist,
    // the ENOENT from opening it comes back as the result, and the pointer stays empty.
    ozu::objptr_t<ozu::IServiceLocator> root;
    EXPECT_EQ(CreateRootServices(options, root.Ref()), ozu::ResultFromErrno(ENOENT));
    EXPECT_FALSE(root);
}

}  // namespace
}  // namespace platform
