#pragma once
// The service locator of tests: a test offers each interface its code under test fetches, in one line,
// and reads afterwards what was fetched.
//
//   ozu::RecordingTracer tracer;
//   FakeTaskManager tasks;
//   vorn_test::FakeLocator locator;
//   locator.Offer<ozu::ITracer>(&tracer)
//       .Offer<qel::IQelTaskManager>(&tasks)
//       .Refuse<ozu::IAllocator>(ozu::eOutOfMemory);
//   ASSERT_EQ(ozu::CreateInstance(&locator, component.Ref()), ozu::sOk);
//   EXPECT_EQ(locator.Fetches<qel::IQelTaskManager>(), 1);
//
// An interface is answered by id and key (0 unless given): an offered one with one new reference to the
// service, a refused one with the test's result; any other one by the parent locator, when there is
// one, or with eNoInterface. A later offer or refusal of the same id and key replaces the earlier one.
// On failure nothing is stored. ComponentLocator below comes with an allocator and a tracer offered.
//
// The locator lives in the test's scope: AddRef and Release only count, and its destructor expects every
// reference back. It does not own what it offers; each service must outlive the calls that can reach
// it. Any thread may call it.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

#include "ozu/rtl/object.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/ozu/containers/counting_allocator.h"

namespace vorn_test {

class FakeLocator : public ozu::IServiceLocator {
public:
    // Interfaces neither offered nor refused are asked of parent, which is held while the locator lives.
    explicit FakeLocator(ozu::IServiceLocator* parent = nullptr);
    virtual ~FakeLocator();
    FakeLocator(const FakeLocator&) = delete;
    FakeLocator& operator=(const FakeLocator&) = delete;

    // GetService of I under key hands out service.
    template <class I>
    FakeLocator& Offer(std::type_identity_t<I>* service, std::uint32_t key = 0) {
        return Add(ozu::IidOf<I>(), key, {static_cast<I*>(service), service, ozu::sOk});
    }
    // GetService of I under key fails with result, a failure code, even where the parent has I.
    template <class I>
    FakeLocator& Refuse(result_t result = ozu::eNoInterface, std::uint32_t key = 0) {
        return Add(ozu::IidOf<I>(), key, {nullptr, nullptr, result});
    }

    // Requests for I under any key, answered or not.
    template <class I>
    int Fetches() const {
        return Fetches(ozu::IidOf<I>());
    }
    int Fetches(ozu::iid_t iid) const;
    // Requests for any interface.
    int Fetches() const;
    // The references to the locator that others hold.
    std::uint32_t References() const { return m_references; }

    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override { return --m_references; }
    result_t QueryInterface(ozu::iid_t iid, void** out) override;
    result_t GetService(ozu::iid_t iid, std::uint32_t key, void** out) override;

private:
    struct Rule {
        void* view;             // the interface as GetService hands it out
        ozu::IObject* service;  // the same object, to count the reference
        result_t result;
    };

    FakeLocator& Add(ozu::iid_t iid, std::uint32_t key, Rule rule);

    ozu::objptr_t<ozu::IServiceLocator> m_parent;
    mutable std::mutex m_mutex;
    std::map<std::pair<ozu::iid_t, std::uint32_t>, Rule> m_rules;
    std::map<ozu::iid_t, int> m_fetches;
    std::atomic<std::uint32_t> m_references{0};
};

// A FakeLocator that offers from the start what a component takes from its locator when it is made: an
// allocator that checks every block and reference comes back, and a tracer that keeps the lines. One
// thread at a time may allocate.
class ComponentLocator : public FakeLocator {
public:
    explicit ComponentLocator(ozu::IServiceLocator* parent = nullptr);

    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
};

}  // namespace vorn_test
