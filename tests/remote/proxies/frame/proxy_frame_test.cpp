/*
 * Checks what the proxies share, using the task manager proxy as the example: construction, the
 * late fetch of the component, reference counts and tracing. Construction takes the allocator and
 * the tracer from the locator and throws when either is refused. The component itself is fetched
 * by the first call that needs it and then kept until the proxy ends; a failed fetch is not
 * remembered. The fake services count references, fetches and trace lines, and the tests compare
 * these numbers.
 */
#include "remote/proxies/frame/proxy_frame.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "remote/proxies/task_manager_proxy/task_manager_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using qel::remote::TaskManagerProxy;

PROXY_TEST_FAKE(FakeTaskManager, qel::IQelTaskManager, QEL_TASK_MANAGER_METHODS);

constexpr char kSource[] = "remote/proxies/task_manager_proxy/task_manager_proxy.h";
constexpr char kStartTask[] =
    "virtual result_t qel::remote::TaskManagerProxy::StartTask(const string16_t&, const "
    "ozu::optional_t<qel::UserCred>&)";

// One construction case: the service to be refused and the interface id the exception must carry,
// which shows which of the two fetches failed.
struct MissingService {
    const char* name;
    bool offerAllocator;
    bool offerTracer;
    std::uint32_t iid;
};

TEST(ProxyFrame, AMissingAllocatorOrTracerFailsTheConstructionAndHoldsNothing) {
    const MissingService cases[] = {
        {"allocator", false, true, 0x9CCA5603},
        {"tracer", true, false, 0x6EF3329B},
    };
    for (const MissingService& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentLocator locator;
        if (!c.offerAllocator) {
            locator.Refuse<ozu::IAllocator>();
        }
        if (!c.offerTracer) {
            locator.Refuse<ozu::ITracer>();
        }
        try {
            Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::Admin));
            ADD_FAILURE() << "constructed";
        } catch (const ozu::GetInterfaceException& e) {
            EXPECT_EQ(e.InterfaceId(), c.iid);
            EXPECT_EQ(e.GetResult(), ozu::eNoInterface);
        }
        EXPECT_EQ(locator.allocator.m_references, 0u);
        // One is the tracer's resting count, not a leak: TheEndOfTheProxyReleasesWhatItHeld ends
        // on the same number after a full life of the proxy.
        EXPECT_EQ(locator.tracer.References(), 1u);
        EXPECT_EQ(locator.References(), 0u);
    }
}

TEST(ProxyFrame, AComponentMissingAtFirstIsFetchedByTheFirstCallAfterItIsRegistered) {
    ComponentLocator locator;
    FakeTaskManager taskManager;
    Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::User));
    const auto start = [&] { return connection.proxy->StartTask(u"Scan_My_Computer", {}); };
    const std::string failedFetch = FailedCheckText("Get(GetServiceLocator())", ozu::eNoInterface,
                                                    "Cannot get IQelTaskManager interface");

    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(start(), ozu::eNoInterface);
        // The count rises with each attempt, so a failed fetch is repeated and not answered from
        // memory.
        EXPECT_EQ(locator.Fetches<qel::IQelTaskManager>(), attempt);
    }
    const auto lines = locator.tracer.Lines();
    // Each failed call writes two lines, the method's signature and then the failed check, so two
    // attempts give 4 and lines[3] is the second failure.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, ozu::eTraceDebug);
    EXPECT_EQ(lines[0].text, kStartTask);
    ExpectFailedCheck(lines[1], kSource, "Get(GetServiceLocator())", ozu::eNoInterface,
                      "Cannot get IQelTaskManager interface");
    EXPECT_EQ(SplitFailedCheck(lines[3].text).rest, failedFetch);

    locator.Offer<qel::IQelTaskManager>(&taskManager);
    EXPECT_EQ(start(), ozu::sOk);
    EXPECT_EQ(start(), ozu::sOk);
    // Two failed fetches and one that succeeded; the fourth call reuses the component.
    EXPECT_EQ(locator.Fetches<qel::IQelTaskManager>(), 3);
    EXPECT_EQ(taskManager.Calls().size(), 2u);
    // A successful call adds just its signature: 4 + 1 + 1 = 6.
    EXPECT_EQ(locator.tracer.Lines().size(), 6u);
}

TEST(ProxyFrame, FirstCallsOnManyThreadsFetchTheComponentOnce) {
    ComponentLocator locator;
    FakeTaskManager taskManager;
    locator.Offer<qel::IQelTaskManager>(&taskManager);
    Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::Auditor));
    constexpr int kThreads = 8;
    // Holds every thread until all eight have arrived, so that their first calls overlap and
    // compete for the one fetch.
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    // Filled with a failure, so a slot no thread wrote to cannot pass for success. Each thread
    // writes its own element and the vector is not resized, so no lock is needed.
    std::vector<result_t> results(kThreads, ozu::eFail);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.arrive_and_wait();
            ozu::types::vector_t<qel::core::TaskInfo> tasks;
            results[i] = connection.proxy->GetTaskList(tasks, {});
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const result_t result : results) {
        EXPECT_EQ(result, ozu::sOk);
    }
    EXPECT_EQ(locator.Fetches<qel::IQelTaskManager>(), 1);
    EXPECT_EQ(taskManager.Calls().size(), static_cast<std::size_t>(kThreads));
}

TEST(ProxyFrame, TheEndOfTheProxyReleasesWhatItHeld) {
    ComponentLocator locator;
    FakeTaskManager taskManager;
    locator.Offer<qel::IQelTaskManager>(&taskManager);
    {
        Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::User));
        EXPECT_EQ(connection.proxy->StopTask(u"Scan_My_Computer", {}), ozu::sOk);
        // Counted while the connection still lives: the proxy holds one reference each on the
        // component and the locator, but none on its owner.
        EXPECT_EQ(taskManager.References(), 1u);
        EXPECT_EQ(locator.References(), 1u);
        EXPECT_EQ(connection.owner.References(), 0u);
    }
    EXPECT_EQ(taskManager.References(), 0u);
    EXPECT_EQ(locator.References(), 0u);
    EXPECT_EQ(locator.tracer.References(), 1u);
    EXPECT_EQ(locator.allocator.m_references, 0u);
}

TEST(ProxyFrame, ReferencesTakenOnTheProxyAreTheOwners) {
    ComponentLocator locator;
    Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::User));
    qel::IQelTaskManager& proxy = *connection.proxy;
    // Taken through the interface, as a client would, yet the count that moves is the owner's; the
    // proxy lives as long as its owner does.
    proxy.AddRef();
    EXPECT_EQ(connection.owner.References(), 1u);
    proxy.Release();
    EXPECT_EQ(connection.owner.References(), 0u);
}

TEST(ProxyFrame, NothingIsTracedAtLevelsTheTracerDoesNotTrace) {
    ComponentLocator locator;
    locator.tracer.SetThreshold(ozu::eTraceNone);
    Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::Auditor));
    // The auditor may not start tasks, and the refusal must come back even though nothing about it
    // is written.
    EXPECT_EQ(connection.proxy->StartTask(u"Scan_My_Computer", {}), ozu::eAccessDenied);
    EXPECT_TRUE(locator.tracer.Lines().empty());
}

}  // namespace
