/*
 * Exercises SynchronizedStorage as a locking layer over a real storage tree. The fixture offers a
 * RecordingMutex through a fake locator, builds the wrapper from it and then hands the wrapper an
 * inner storage. Calls made through m_storage leave lock entries in the mutex, while calls made on
 * m_inner bypass the wrapper and leave none, which lets a test prepare or inspect data without
 * disturbing the record. The tests also cover structures kept as child nodes, bulk removal and the
 * exact trace texts.
 */
#include "qel_common/synchronized_storage/synchronized_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel_common/settings/task_schedule.h"
#include "qel_common/settings_tools/storage_tree.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/support/fake_locator.h"

namespace qel {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

// Keeps the order of lock calls: "X+" "X-" for the exclusive lock, "S+" "S-" for the shared one.
class RecordingMutex : public ozu::object::Ifaces<IStorageMutex> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Every method reports success at once and blocks nobody, so these tests show which lock calls
    // are made and in what order, not exclusion between threads. TryLock has its own mark and
    // would therefore break an expected "+" and "-" pair.
    result_t Lock() override { return Note("X+"); }
    result_t Unlock() override { return Note("X-"); }
    result_t LockShared() override { return Note("S+"); }
    result_t TryLock() override { return Note("try"); }
    result_t UnlockShared() override { return Note("S-"); }

    std::vector<std::string> calls;

private:
    result_t Note(const char* call) {
        calls.emplace_back(call);
        return ozu::sOk;
    }
};

class SynchronizedStorageTest : public ::testing::Test {
protected:
    // The order matters: the storage needs the mutex from the locator while it is being created,
    // so the mutex is offered first. The inner storage is set last, and the wrapper has nothing to
    // forward to before that.
    void SetUp() override {
        ASSERT_EQ(ozu::CreateInstance(nullptr, m_mutex.Ref()), ozu::sOk);
        m_locator.Offer<IStorageMutex>(m_mutex.get());
        ASSERT_EQ(ozu::CreateInstance(&m_locator, m_storage.Ref()), ozu::sOk);
        ASSERT_EQ(qel::tools::OpenOrCreateStorage(m_services.Locator(), nullptr, 0, "root", m_inner.Ref()),
                  ozu::sOk);
        m_storage->InnerStorage() = m_inner;
    }

    std::vector<std::string>& Calls() { return m_mutex->calls; }

    // Asks the inner storage directly, so counting adds no lock calls and does not depend on the
    // wrapper under test.
    uint32_t ChildCount() {
        uint32_t count = 0;
        m_inner->GetNodesCount(count);
        return count;
    }

    // The start time serves as a marker that tells one stored structure from another; the other
    // fields keep their defaults.
    ozu::any_struct_t Schedule(const char16_t* start) {
        qel::settings::TaskSchedule schedule;
        schedule.startTime = start;
        return m_services.Hold(schedule);
    }

    qel::testing::SettingsServices m_services;
    // The test services, with the storage mutex replaced.
    ozu::objptr_t<RecordingMutex> m_mutex;
    // Must be declared after m_services, whose Locator() its initializer calls. Members are built
    // in declaration order and destroyed in reverse, so the services also outlive it.
    vorn_test::FakeLocator m_locator{m_services.Locator()};
    ozu::objptr_t<SynchronizedStorage> m_storage;
    ozu::objptr_t<ozu::IStorage> m_inner;
};

// The calls go through the ozu::IStorage interface, as an ordinary client would make them.
// Comparing the whole list demands exactly one lock and one matching unlock, so a nested or
// forgotten call fails too.
TEST_F(SynchronizedStorageTest, HoldsTheExclusiveLockToChangeAndTheSharedOneToRead) {
    using Call = std::function<result_t(ozu::IStorage&)>;
    struct Case {
        const char* what;
        Call call;
        const char* hold;
    };
    ozu::objptr_t<ozu::IStorage> node;
    variant_t value;
    uint32_t count = 0;
    // The rows depend on their order: AppendNode creates the "a" that GetNode finds and RemoveNode
    // deletes, and SetValue writes the "v" that GetValue reads.
    const Case cases[] = {
        {"AppendNode", [&](ozu::IStorage& s) { return s.AppendNode("a", node.Ref()); }, "X"},
        {"SetValue",
         [&](ozu::IStorage& s) { return s.SetValue("v", variant_t::Make<VariantType::UInt32>(1u), nullptr); },
         "X"},
        {"GetValue", [&](ozu::IStorage& s) { return s.GetValue("v", value, nullptr); }, "S"},
        {"GetNodesCount", [&](ozu::IStorage& s) { return s.GetNodesCount(count); }, "S"},
        {"GetNode", [&](ozu::IStorage& s) { return s.GetNode("a", node.Ref()); }, "S"},
        {"RemoveNode", [&](ozu::IStorage& s) { return s.RemoveNode("a"); }, "X"},
        {"Flush", [&](ozu::IStorage& s) { return s.Flush(); }, "X"},
    };
    for (const Case& c : cases) {
        // Drops the entries of the previous row, so that each comparison sees the calls of one
        // operation.
        Calls().clear();
        EXPECT_EQ(c.call(*m_storage), ozu::sOk) << c.what;
        EXPECT_EQ(Calls(), (std::vector<std::string>{std::string(c.hold) + "+", std::string(c.hold) + "-"}))
            << c.what;
    }
    EXPECT_EQ(m_storage->GetNode("gone", node.Ref()), ozu::eNotFound) << "inner results come back unchanged";
}

// A child can be read by name or by zero-based position, and positions follow the order of
// appending: "first" is at 0 although "second" was just read by name.
TEST_F(SynchronizedStorageTest, StoresStructuresAsChildrenAndReadsThemBack) {
    ASSERT_EQ(m_storage->AppendNode("first", Schedule(u"15:30:00;4"), false), ozu::sOk);
    ASSERT_EQ(m_storage->AppendNode("second", Schedule(u"10:00:00;1"), true), ozu::sOk);
    ozu::any_struct_t read;
    ASSERT_EQ(m_storage->GetNode("second", read), ozu::sOk);
    EXPECT_EQ(qel::testing::Held<qel::settings::TaskSchedule>(read).startTime, u"10:00:00;1");
    ASSERT_EQ(m_storage->GetNode(0u, read), ozu::sOk);
    EXPECT_EQ(qel::testing::Held<qel::settings::TaskSchedule>(read).startTime, u"15:30:00;4");

    // With two children the valid positions are 0 and 1. The failed call must leave the output
    // alone, so it still holds what the read at position 0 gave.
    EXPECT_EQ(m_storage->GetNode(2u, read), ozu::eOutOfRange);
    EXPECT_EQ(qel::testing::Held<qel::settings::TaskSchedule>(read).startTime, u"15:30:00;4")
        << "value untouched";
}

// The structure is checked before the mutex is touched, so a refused call neither waits for other
// users nor leaves a half-made child behind.
TEST_F(SynchronizedStorageTest, RefusesAnEmptyStructureWithoutLocking) {
    Calls().clear();
    EXPECT_EQ(m_storage->AppendNode("empty", ozu::any_struct_t(), true), ozu::eInvalidState);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(ChildCount(), 0u);
}

TEST_F(SynchronizedStorageTest, RemovesEveryChildOfANameOrAllChildren) {
    // The last two "dup" children are neighbours, which would expose a removal that steps past the
    // next child after deleting one.
    for (const char* name : {"dup", "keep", "dup", "dup"}) {
        ASSERT_EQ(m_storage->AppendNode(name, Schedule(u"x"), false), ozu::sOk);
    }
    ASSERT_EQ(m_inner->SetValue("own", variant_t::Make<VariantType::UInt32>(3u), nullptr), ozu::sOk);
    Calls().clear();
    EXPECT_EQ(m_storage->RemoveAllNodes("dup"), ozu::sOk);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"X+", "X-"})) << "one lock for the whole removal";
    EXPECT_EQ(ChildCount(), 1u);
    // Nothing named "dup" is left, and that still counts as success, unlike GetNode, which answers
    // eNotFound for a missing name.
    EXPECT_EQ(m_storage->RemoveAllNodes("dup"), ozu::sOk);

    EXPECT_EQ(m_storage->Clear(), ozu::sOk);
    EXPECT_EQ(ChildCount(), 0u);
    variant_t own;
    EXPECT_EQ(m_inner->GetValue("own", own, nullptr), ozu::sOk) << "the node's values stay";
    EXPECT_EQ(m_storage->Clear(), ozu::sOk);
}

// The texts are compared literally, so changing a signature, a checked expression or a message in
// the storage breaks this test.
TEST_F(SynchronizedStorageTest, TracesItsSignaturesAndFailedChecksInTheirFixedForm) {
    ozu::any_struct_t read;
    EXPECT_EQ(m_storage->AppendNode("empty", ozu::any_struct_t(), true), ozu::eInvalidState);
    EXPECT_EQ(m_storage->GetNode(7u, read), ozu::eOutOfRange);
    ozu::objptr_t<ozu::IStorage> child;
    EXPECT_EQ(m_storage->AppendNode("plain", child.Ref()), ozu::sOk);
    uint32_t count = 0;
    EXPECT_EQ(m_storage->GetNodesCount(count), ozu::sOk);

    // The constructor's entry comes from SetUp: the tracer belongs to the fixture's services and
    // has been collecting since then. Entries are searched for, not counted, so others may stand
    // between them.
    const std::vector<std::string> entries = m_services.Tracer().Texts(ozu::eTraceDebug);
    for (const char* signature : {
             "qel::SynchronizedStorage::SynchronizedStorage(ozu::IServiceLocator*)",
             "result_t qel::SynchronizedStorage::AppendNode(cstr8_t, const any_struct_t&, bool)",
             "result_t qel::SynchronizedStorage::GetNode(uint32_t, any_struct_t&) const",
             "virtual result_t qel::SynchronizedStorage::AppendNode(cstr8_t, ozu::IStorage**)",
             "virtual result_t qel::SynchronizedStorage::GetNodesCount(uint32_t&)",
         }) {
        EXPECT_NE(std::find(entries.begin(), entries.end(), signature), entries.end()) << signature;
    }
    const std::vector<std::string> failures = m_services.Tracer().Texts(ozu::eTraceError);
    // Exactly two errors are expected, in call order: the empty structure first, then index 7 on a
    // storage that had no children yet. The successful calls after them must add none.
    ASSERT_EQ(failures.size(), 2u);
    // Cuts off everything before the first parenthesis, so only the start of the location is
    // checked, separately, and the rest of it may vary.
    const auto tail = [](const std::string& line) { return line.substr(line.find('(')); };
    EXPECT_EQ(failures[0].rfind("qel_common/synchronized_storage:", 0), 0u) << failures[0];
    EXPECT_EQ(tail(failures[0]), "(value.IsValid()),(bool) failed: result = falseCannot make any struct");
    EXPECT_EQ(tail(failures[1]),
              "(m_storage->GetNode(idx, node.Ref())),(OZU_SUCCEEDED(_result)) failed: result = 0x8000005e "
              "(Out of range)Cannot get node with index 7");
}

// Refusing the interface affects only later requests: the fixture's own storage was built before
// and is not used here. Creation must report the locator's failure and leave the pointer empty.
TEST_F(SynchronizedStorageTest, CannotBeBuiltWithoutTheStorageMutex) {
    m_locator.Refuse<IStorageMutex>();
    ozu::objptr_t<SynchronizedStorage> storage;
    EXPECT_EQ(ozu::CreateInstance(&m_locator, storage.Ref()), ozu::eNoInterface);
    EXPECT_FALSE(storage);
}

}  // namespace
}  // namespace qel
