/*
 * Creates small components through the object layer and checks their reference counts, interface
 * queries, failure paths and factories. The fixture's locator supplies a counting allocator and a
 * recording tracer, while Toy writes its lifetime into the global g_journal. A test sets the
 * journal's switches before it calls CreateInstance and reads the counters afterwards. Locals of a
 * test body are gone before TearDown runs, so TearDown can demand that the module's object count
 * and the allocator's blocks are back where they started.
 */
#include "ozu/object/object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ozu/exceptions/exceptions.h"
#include "ozu/object/factory.h"
#include "ozu/object/runnable.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/support/fake_locator.h"

namespace ozu {
namespace {

class IToy : public IObject {
public:
    OZU_DECLARE_IID(0x70790001);
    virtual int Value() = 0;

protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, so an
    // owner has to go through Release.
    ~IToy() = default;
};

class IOther : public IObject {
public:
    OZU_DECLARE_IID(0x70790002);
    virtual int Twice() = 0;

protected:
    ~IOther() = default;
};

// An allocator that knows how many of its blocks are out.
class CountingAllocator : public object::Ifaces<IAllocator> {
public:
    void* Alloc(uint64_t size) override {
        // Refusing comes before counting, because a refused call gets no Free that would bring
        // m_blocks back down.
        if (m_refuse) {
            return nullptr;
        }
        ++m_blocks;
        return std::malloc(size);
    }
    void* Realloc(void*, uint64_t) override { return nullptr; }
    // Expects a block that came from Alloc: the count drops for whatever is passed, null included.
    void Free(void* block) override {
        --m_blocks;
        std::free(block);
    }

    std::atomic<int> m_blocks{0};
    bool m_refuse = false;
};

// What the toy components did, for the tests to read.
struct Journal {
    int constructed = 0;
    int destroyed = 0;
    int finalConstructs = 0;
    int finalReleases = 0;
    result_t finalConstructResult = sOk;
    bool throwInConstructor = false;
};

// Global because the factories build the toys, and because the counters must stay readable after a
// toy is destroyed.
Journal g_journal;

class Toy : public ObjectRootEx<DefaultServiceStrategy>, public object::Ifaces<IToy, IOther> {
public:
    explicit Toy(IServiceLocator* locator) : ObjectRootEx(locator) {
        // Throws before counting, so a constructor that fails here leaves constructed at 0. The
        // destructor does not run for such an object and destroyed stays 0 too.
        if (g_journal.throwInConstructor) {
            throw CheckResultFailedException(__FILE__, __LINE__, eFail);
        }
        ++g_journal.constructed;
        OZU_TRACE(GetTracer(), eTraceDebug, "ozu::Toy::Toy(ozu::IServiceLocator*)");
    }
    ~Toy() { ++g_journal.destroyed; }

    // Runs once the object is fully built. A failing result set in the journal becomes the result
    // of CreateInstance.
    result_t FinalConstruct() {
        ++g_journal.finalConstructs;
        return g_journal.finalConstructResult;
    }
    void FinalRelease() { ++g_journal.finalReleases; }

    int Value() override { return 42; }
    int Twice() override { return 84; }
};

class HeapToy : public object::Ifaces<IToy> {
public:
    using ObjectFactoryPolicy = SimpleObjectFactory;
    // Can be built without arguments, as Scoped and Create() do below, or from a locator, which is
    // ignored.
    HeapToy() = default;
    explicit HeapToy(IServiceLocator*) {}
    int Value() override { return 1; }
};

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_journal = Journal{};
        // Tests compare with the count taken here, not with zero, so objects that exist outside
        // the test do not disturb them.
        m_startCount = GetModuleObjectCount();
        m_locator.Offer<IAllocator>(&m_allocator).Offer<ITracer>(&m_tracer);
    }
    void TearDown() override {
        // For the tests whose creation fails, this is what shows that the half-made object left no
        // block and no count behind.
        EXPECT_EQ(GetModuleObjectCount(), m_startCount);
        EXPECT_EQ(m_allocator.m_blocks.load(), 0);
    }

    std::vector<std::string> Traced(int32_t level) const {
        std::vector<std::string> lines;
        for (const RecordingTracer::Line& line : m_tracer.Lines()) {
            // Takes lines of exactly this level, not of this level and above.
            if (line.level == level) {
                lines.push_back(line.text);
            }
        }
        return lines;
    }

    // Declared before the locator that offers it, as is the tracer. Members are destroyed in
    // reverse order, so the locator goes first, while both still exist.
    object::Scoped<CountingAllocator> m_allocator;
    RecordingTracer m_tracer{eTraceDebug};
    vorn_test::FakeLocator m_locator;
    uint32_t m_startCount = 0;
};

TEST_F(ObjectTest, CreatedComponentTracesItsSignatureAndIsCounted) {
    objptr_t<Toy> toy;
    ASSERT_EQ(CreateInstance(&m_locator, toy.Ref()), sOk);
    EXPECT_EQ(Traced(eTraceDebug), std::vector<std::string>{"ozu::Toy::Toy(ozu::IServiceLocator*)"});
    EXPECT_EQ(GetModuleObjectCount(), m_startCount + 1);
    EXPECT_EQ(m_allocator.m_blocks.load(), 1);
    EXPECT_EQ(g_journal.finalConstructs, 1);
    EXPECT_EQ(toy->GetServiceLocator(), &m_locator);

    // The only reference goes, so FinalRelease and the destructor must both have run by the next
    // line.
    toy.reset();
    EXPECT_EQ(g_journal.finalReleases, 1);
    EXPECT_EQ(g_journal.destroyed, 1);
}

TEST_F(ObjectTest, QueryInterfaceGivesEachViewWithAReference) {
    objptr_t<Toy> toy;
    ASSERT_EQ(CreateInstance(&m_locator, toy.Ref()), sOk);
    objptr_t<IToy> primary;
    // Id 0 is the id of IObject. Reading the answer as an IToy relies on IToy being the first
    // interface in Toy's list, which makes it the primary view.
    ASSERT_EQ(toy->QueryInterface(0, reinterpret_cast<void**>(primary.Ref())), sOk);
    EXPECT_EQ(primary->Value(), 42);
    objptr_t<IOther> other;
    ASSERT_EQ(query_interface_cast(primary, other.Ref()), sOk);
    EXPECT_EQ(other->Twice(), 84);
    // toy, primary and other hold one reference apiece, so one more makes 4 and giving it back
    // leaves 3.
    EXPECT_EQ(toy->AddRef(), 4u);
    EXPECT_EQ(toy->Release(), 3u);
    toy.reset();
    primary.reset();
    EXPECT_EQ(g_journal.destroyed, 0);  // the IOther view still holds it
    other.reset();
    EXPECT_EQ(g_journal.destroyed, 1);
}

// Each wrapper kind answers an unknown id with 0x80000001; some clear the out-pointer, some leave it.
TEST_F(ObjectTest, UnknownInterfaceIdPerWrapperKind) {
    objptr_t<Toy> toy;
    ASSERT_EQ(CreateInstance(&m_locator, toy.Ref()), sOk);
    object::Scoped<HeapToy> scoped;
    // Starts with one reference that no smart pointer owns. The query in the loop and its Release
    // cancel out, so the Release at the end of the test returns 0 and ends the object.
    auto* impl = detail::ObjectImpl<HeapToy, abi_v2_allocator>::Create();
    objptr_t<IRunnable> runnable = MakeRunnable([] {});

    // A non-null address that no query below would give, so a cleared out-pointer and an untouched
    // one can be told apart.
    void* const sentinel = &m_locator;
    // Toy inherits IObject through both IToy and IOther, so its row has to name the path by a cast
    // to IToy first.
    const struct {
        const char* kind;
        IObject* object;
        void* outAfter;
    } cases[] = {
        {"Object", static_cast<IToy*>(toy.get()), nullptr},
        {"Scoped", &scoped, nullptr},
        {"ObjectImpl", impl, sentinel},
        {"SimpleObjectBase", runnable.get(), sentinel},
    };
    for (const auto& c : cases) {
        void* out = sentinel;
        EXPECT_EQ(c.object->QueryInterface(0x0BADBAD0, &out), eNoInterface) << c.kind;
        EXPECT_EQ(out, c.outAfter) << c.kind;
        EXPECT_EQ(c.object->QueryInterface(0, &out), sOk) << c.kind;
        // A successful query added a reference. Without this Release the heap objects would
        // outlive the test.
        static_cast<IObject*>(out)->Release();
    }
    // A scoped object does not count: both calls answer 0, and it lives exactly as long as its
    // scope.
    EXPECT_EQ(scoped.AddRef(), 0u);
    EXPECT_EQ(scoped.Release(), 0u);
    EXPECT_EQ(impl->Release(), 0u);
}

TEST_F(ObjectTest, LocatorWithoutAllocatorBuildsNothing) {
    // Without an allocator there is no memory to build in, so creation must stop before Toy's
    // constructor is entered.
    m_locator.Refuse<IAllocator>();
    objptr_t<Toy> toy;
    EXPECT_EQ(CreateInstance(&m_locator, toy.Ref()), eNoInterface);
    EXPECT_FALSE(toy);
    EXPECT_EQ(g_journal.constructed, 0);
}

TEST_F(ObjectTest, MissingTracerFailsTheConstructorAndIsUndone) {
    m_locator.Refuse<ITracer>();
    objptr_t<Toy> toy;
    EXPECT_EQ(CreateInstance(&m_locator, toy.Ref()), eNoInterface);
    EXPECT_FALSE(toy);
    // Toy's constructor counts before it traces. A count of 0 therefore shows that the missing
    // tracer was already noticed in the base constructor, before Toy's own body ran.
    EXPECT_EQ(g_journal.constructed, 0);
    EXPECT_EQ(g_journal.finalReleases, 0);
}

TEST_F(ObjectTest, ConstructorExceptionIsTracedAndReturned) {
    g_journal.throwInConstructor = true;
    objptr_t<Toy> toy;
    EXPECT_EQ(CreateInstance(&m_locator, toy.Ref()), eFail);
    EXPECT_FALSE(toy);
    const std::vector<std::string> errors = Traced(eTraceError);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 can match only at the start, so this compares a prefix. The text after
    // "At " is left out because it depends on where the throw stands.
    EXPECT_EQ(errors[0].rfind("Exception during object construction: CheckResultFailedException - 0x8000004b "
                              "(Unspecified error). At ",
                              0),
              0u)
        << errors[0];
}

TEST_F(ObjectTest, OutOfMemoryIsReturned) {
    m_allocator.m_refuse = true;
    objptr_t<Toy> toy;
    EXPECT_EQ(CreateInstance(&m_locator, toy.Ref()), eOutOfMemory);
    EXPECT_EQ(g_journal.constructed, 0);
}

TEST_F(ObjectTest, FailingFinalConstructRunsFinalReleaseOnce) {
    // Unlike a throwing constructor, this failure meets a complete object, so FinalRelease and the
    // destructor both have to run, once each.
    g_journal.finalConstructResult = eAccessDenied;
    objptr_t<Toy> toy;
    EXPECT_EQ(CreateInstance(&m_locator, toy.Ref()), eAccessDenied);
    EXPECT_FALSE(toy);
    EXPECT_EQ(g_journal.finalConstructs, 1);
    EXPECT_EQ(g_journal.finalReleases, 1);
    EXPECT_EQ(g_journal.destroyed, 1);
}

TEST_F(ObjectTest, SimpleFactoryNeedsNoAllocator) {
    // HeapToy names SimpleObjectFactory as its policy, and that one gets by without the locator's
    // allocator. The object still counts in the module.
    m_locator.Refuse<IAllocator>();
    objptr_t<HeapToy> toy;
    ASSERT_EQ(CreateInstance(&m_locator, toy.Ref()), sOk);
    EXPECT_EQ(toy->Value(), 1);
    EXPECT_EQ(GetModuleObjectCount(), m_startCount + 1);
}

class IFirst : public IObject {
public:
    OZU_DECLARE_IID(0x70790003);

protected:
    ~IFirst() = default;
};

TEST_F(ObjectTest, ServiceProviderTakesItsInterfacesInOrder) {
    ServiceProvider<IServiceLocator, ITracer> provider(&m_locator);
    EXPECT_EQ(provider.Get<IServiceLocator>(), &m_locator);
    EXPECT_EQ(provider.Get<ITracer>(), &m_tracer);

    // Read after provider took its own reference. provider lives to the end of the test, so only
    // the failed construction below could change the number.
    const uint32_t tracerReferences = m_tracer.References();
    try {
        ServiceProvider<ITracer, IFirst> missing(&m_locator);
        ADD_FAILURE() << "no exception";
    } catch (const GetInterfaceException& error) {
        EXPECT_EQ(error.GetResult(), eNoInterface);
        EXPECT_EQ(error.InterfaceId(), IidOf<IFirst>());
    }
    EXPECT_EQ(m_tracer.References(), tracerReferences);  // the tracer taken first was given back
}

struct Counter {
    void Add(int step) { runs += step; }
    int runs = 0;
};

TEST_F(ObjectTest, RunnableRunsItsBoundCallAndEndsWithItsLastOwner) {
    Counter counter;
    // Both runnables add to the same integer: 2 from the member call and 10 from the lambda make
    // 12, and the later run through pool makes 22. The steps are bound when the runnable is made.
    // counter is declared first, so it outlives the runnables that point into it.
    int& runs = counter.runs;
    objptr_t<IRunnable> member = MakeRunnable(&Counter::Add, &counter, 2);
    objptr_t<IRunnable> lambda = MakeRunnable([&runs](int step) { runs += step; }, 10);
    EXPECT_EQ(GetModuleObjectCount(), m_startCount + 2);
    member->Run(nullptr);
    lambda->Run(nullptr);
    EXPECT_EQ(runs, 12);

    // Handed on and dropped by its creator, it lives until the new owner lets go.
    objptr_t<IRunnable> pool = lambda;
    lambda.reset();
    pool->Run(nullptr);
    EXPECT_EQ(runs, 22);
    // Still two objects: pool shares the lambda's runnable instead of holding a copy.
    EXPECT_EQ(GetModuleObjectCount(), m_startCount + 2);
    pool.reset();
    member.reset();
}

constexpr uint32_t kToyClassId = 0xC1A55001;

TEST_F(ObjectTest, ModuleEntryHandsOutFactoriesForItsClasses) {
    const auto entry = [](IServiceLocator* locator, uint32_t classId, IObjectFactory** out) {
        return GetObjectFactory<object::ClassEntry<kToyClassId, Toy>>(locator, classId, out);
    };
    objptr_t<IObjectFactory> factory;
    ASSERT_EQ(entry(&m_locator, kToyClassId, factory.Ref()), sOk);
    objptr_t<IObjectFactory> same;
    ASSERT_EQ(factory.QueryInterface(same.Ref()), sOk);

    objptr_t<IOther> other;
    ASSERT_EQ(factory->CreateInstance(&m_locator, IidOf<IOther>(), reinterpret_cast<void**>(other.Ref())),
              sOk);
    EXPECT_EQ(other->Twice(), 84);
    other.reset();

    // A query the class does not answer destroys the new object at once.
    void* out = &m_locator;
    // out starts non-null, so the null checked below was written by the failed call.
    EXPECT_EQ(factory->CreateInstance(&m_locator, IidOf<IFirst>(), &out), eNoInterface);
    EXPECT_EQ(out, nullptr);
    // One toy for the IOther query above and one for the query that failed; both are gone again by
    // now.
    EXPECT_EQ(g_journal.constructed, 2);
    EXPECT_EQ(g_journal.destroyed, 2);

    objptr_t<IObjectFactory> foreign;
    // An id outside the entry's class list gives its own error, and no factory comes out.
    EXPECT_EQ(entry(&m_locator, 0xC1A55002, foreign.Ref()), eNotImplemented);
    EXPECT_FALSE(foreign);
}

}  // namespace
}  // namespace ozu
