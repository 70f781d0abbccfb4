/*
 * Runs platform::ServiceManager against a scratch directory and checks what it starts, stores and
 * refuses. A test usually builds parameters, which also writes the manifest, starts a manager on
 * the root locator, and then looks at the notes left by the fake components, at the two databases
 * or at the settings interface published in the root. Persistence is tested by stopping one
 * manager and starting another with the same paths, so the directory carries the state between
 * them. The fixture makes a new directory and a new root for each test, and they are shared by the
 * managers within it.
 */
#include "platform/service_manager/service_manager.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/kernel_interceptor/kernel_interceptor.h"
#include "qel_common/platform_services/object_scanner_settings.h"
#include "qel_common/types/result_codes.h"

namespace test {

// A structure of another type than the object scanner's.
struct OtherSettings {
    uint32_t value = 5;
};

}  // namespace test

// Describes the structure to the meta layer, which PointAt needs to wrap it in an any_struct_t.
// The specialization has to come before the first use of MetaInfoOf with this type.
template <>
struct ozu::meta::Described<test::OtherSettings> {
    static constexpr ozu::types::serid_t kId = 0x7E570001;
    static constexpr const char* kName = "OtherSettings";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(test::OtherSettings, value)};
};

namespace {

using antimalware::object_scanner::ObjectScannerSettings;
using test::OtherSettings;

TEST(ParseManifest, ReadsOneNameALine) {
    std::vector<std::string> names;
    // The input covers what the parser must tolerate: a comment, an empty line, blanks and a
    // carriage return around a name, and a last line without a newline. Dots, digits, underscores
    // and hyphens belong to a name.
    EXPECT_EQ(platform::ParseManifest("# comment\n\n  transport \r\ntask_manager\nlast.one-2", names),
              ozu::sOk);
    EXPECT_EQ(names, (std::vector<std::string>{"transport", "task_manager", "last.one-2"}));

    // A repeated name, a blank inside a name and a character outside the allowed set each fail the
    // whole manifest.
    for (const char* text : {"transport\ntransport\n", "two words\n", "name;\n"}) {
        // The old content shows that a failure empties the list, rather than leaving earlier names
        // or the ones parsed before the error.
        names = {"stale"};
        EXPECT_EQ(platform::ParseManifest(text, names), ozu::eSyntaxError) << text;
        EXPECT_TRUE(names.empty()) << text;
    }
}

// A scratch modules' directory with a manifest, and components that note what happened to them.
class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/service_manager_XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real path only after
        // this call.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        ASSERT_EQ(platform::CreateRootLocator(m_root.Ref()), ozu::sOk);
        ASSERT_EQ(m_root->Add<ozu::IAllocator>(platform::CreateHeapAllocator), ozu::sOk);
        ASSERT_EQ(m_root->Add<ozu::IBinarySerializer>(platform::CreateBinarySerializer), ozu::sOk);
        // Makes a component factory that records its call under the given name and then returns
        // the given result. It captures the fixture, so the factories must not be called after the
        // fixture is gone.
        const auto noting = [this](const char* name, result_t result) {
            return [this, name, result](platform::RootLocator&, ozu::IServiceLocator* locator, bool start) {
                return Note(name, locator, start, result);
            };
        };
        m_components = {
            {"first", noting("first", ozu::sOk)},
            {"second", noting("second", ozu::sOk)},
            {"broken", noting("broken", ozu::eAccessDenied)},
        };
    }
    void TearDown() override { std::system(("rm -rf " + m_folder).c_str()); }

    // The call is recorded before the result is returned, so a component that fails also appears
    // in the list. m_created and m_locators grow together: the same index in both is the same
    // call.
    result_t Note(const std::string& name, ozu::IServiceLocator* locator, bool start, result_t result) {
        m_created.push_back(name + (start ? " started" : " created"));
        m_locators.push_back(locator);
        return result;
    }

    // Writes the manifest at once and returns parameters that point into the scratch directory.
    // The save flags and the locator keep their defaults, and a test sets what it needs
    // afterwards. A later call replaces the manifest of an earlier one.
    app_core::loader::ServiceManagerParameters Parameters(const std::string& manifest) {
        std::ofstream(m_folder + "/test.esm") << manifest;
        app_core::loader::ServiceManagerParameters p;
        // No file is created under these two names, and the tests start without them. The
        // directory they lie in is also where the manifest is written, which is why manifestName
        // below can be a bare name.
        for (const char* module : {"/libbenchware_services.so", "/libkey_value_storage.so"}) {
            p.modulePaths.push_back(ozu::text::NativeToUtf16(m_folder + module));
        }
        p.settingsDatabasePath = ozu::text::NativeToUtf16(m_folder + "/db/settings.kvdb");
        p.storageDatabasePath = ozu::text::NativeToUtf16(m_folder + "/db/storage.kvdb");
        p.manifestName = u"test.esm";
        return p;
    }

    // Wraps a structure without copying it: what the service reads through the holder lands in
    // value itself. value therefore has to outlive the holder.
    template <class T>
    static ozu::any_struct_t PointAt(T& value) {
        ozu::any_struct_t holder;
        holder.attach(&value, &ozu::meta::MetaInfoOf<T>(), nullptr);
        return holder;
    }

    // Fetches the interface from the root, where it is found only while a manager is started. A
    // fatal assertion cannot be used in a function that returns a value, so a failure is recorded
    // and a null pointer may come back.
    ozu::objptr_t<IServiceManager> ServiceSettings() {
        ozu::objptr_t<IServiceManager> settings;
        EXPECT_EQ(ozu::GetInterface(m_root, settings.Ref()), ozu::sOk);
        return settings;
    }

    // The name is appended as it is, so it has to begin with a slash.
    bool Exists(const std::string& name) const { return ::access((m_folder + name).c_str(), F_OK) == 0; }

    std::string m_folder;
    ozu::objptr_t<platform::RootLocator> m_root;
    std::vector<platform::ComponentClass> m_components;
    std::vector<std::string> m_created;
    std::vector<ozu::IServiceLocator*> m_locators;  // what each component was made with
};

// The manifest names the components in the reverse of their order in m_components, so the result
// shows that the manifest decides. The flag changes only whether they are started or just created,
// not which ones or in what order.
TEST_F(ServiceManagerTest, CreatesTheManifestsComponentsInOrder) {
    for (const bool start : {true, false}) {
        m_created.clear();
        auto parameters = Parameters("second\nfirst\n");
        parameters.flags = start ? 0 : app_core::loader::kServiceManagerDoNotStart;
        platform::ServiceManager manager(m_components);
        ASSERT_EQ(manager.Start(parameters, *m_root, nullptr), ozu::sOk);
        const char* how = start ? " started" : " created";
        EXPECT_EQ(m_created,
                  (std::vector<std::string>{std::string("second") + how, std::string("first") + how}));
        // The next round starts another manager on the same root, so this one is stopped first.
        EXPECT_EQ(manager.Stop(), ozu::sOk);
    }
}

TEST_F(ServiceManagerTest, MakesTheComponentsWithTheLocatorItIsGiven) {
    ozu::objptr_t<platform::RootLocator> program;
    ASSERT_EQ(platform::CreateRootLocator(program.Ref()), ozu::sOk);
    // The casts give both elements one type, which the braced list needs. With a null locator the
    // components are expected to get the root instead.
    for (ozu::IServiceLocator* given :
         {static_cast<ozu::IServiceLocator*>(program.get()), static_cast<ozu::IServiceLocator*>(nullptr)}) {
        m_locators.clear();
        auto parameters = Parameters("first\nsecond\n");
        parameters.locator = given;
        platform::ServiceManager manager(m_components);
        ASSERT_EQ(manager.Start(parameters, *m_root, nullptr), ozu::sOk);
        ozu::IServiceLocator* expected = given != nullptr ? given : m_root.get();
        EXPECT_EQ(m_locators, (std::vector<ozu::IServiceLocator*>{expected, expected}));
    }
}

// Only saveData is set, so Stop has to write the storage database and leave the settings database
// out. The fixture does not create the db directory, so saving has to make it as well.
TEST_F(ServiceManagerTest, SavesOnlyTheDatabasesItWasAskedToSave) {
    auto parameters = Parameters("");
    parameters.saveData = true;
    platform::ServiceManager manager(m_components);
    ASSERT_EQ(manager.Start(parameters, *m_root, nullptr), ozu::sOk);
    manager.Settings().Set("k", "settings");
    manager.Storage().Set("k", "storage");
    ASSERT_EQ(manager.Stop(), ozu::sOk);
    EXPECT_FALSE(Exists("/db/settings.kvdb"));
    ASSERT_TRUE(Exists("/db/storage.kvdb"));

    // A second manager reads the files rather than the memory of the first: the storage value
    // comes back, while the settings value was lost with the first manager.
    platform::ServiceManager again(m_components);
    ASSERT_EQ(again.Start(parameters, *m_root, nullptr), ozu::sOk);
    EXPECT_EQ(again.Storage().Get("k"), "storage");
    EXPECT_FALSE(again.Settings().Get("k").has_value());
}

// Follows the revision through one run and a restart. A write must name the current revision and
// raises it by one, so a writer with an outdated copy is refused instead of overwriting newer
// settings.
TEST_F(ServiceManagerTest, KeepsTheSettingsOfEachServiceClassWithARevision) {
    constexpr uint32_t kScanner = antimalware::object_scanner::eCLSID;
    constexpr uint32_t kOther = 0x11112222;
    auto parameters = Parameters("");
    parameters.saveSettings = true;
    platform::ServiceManager manager(m_components);
    ASSERT_EQ(manager.Start(parameters, *m_root, nullptr), ozu::sOk);
    const auto service = ServiceSettings();
    ASSERT_TRUE(service);

    // Nothing stored yet: the caller's defaults stay.
    ObjectScannerSettings settings;
    settings.maxObjectSize = 99;
    auto holder = PointAt(settings);
    // The odd start value proves that the read sets the revision to 0 even when nothing is stored.
    uint32_t revision = 1234;
    ASSERT_EQ(service->ReadServiceSettings(kScanner, &holder, &revision), ozu::sOk);
    EXPECT_EQ(settings.maxObjectSize, 99u);
    EXPECT_EQ(revision, 0u);

    settings.skippedDetectTypes.push_back(4);
    // The first write names revision 0 and makes it 1. The second one still names 0 and is refused
    // as outdated.
    ASSERT_EQ(service->WriteServiceSettings(kScanner, IServiceManager::kStoreSettings, &holder, 0), ozu::sOk);
    EXPECT_EQ(service->WriteServiceSettings(kScanner, IServiceManager::kStoreSettings, &holder, 0),
              qel::eServiceSettingsChanged);
    // Revision 1 is the current one here, so the refusal comes from the missing store flag and not
    // from the revision.
    EXPECT_EQ(service->WriteServiceSettings(kScanner, 0, &holder, 1), ozu::eInvalidArgument);

    // Each class has a revision of its own.
    OtherSettings other;
    auto otherHolder = PointAt(other);
    // The scanner's class is at revision 1 by now, yet this class still reports 0.
    ASSERT_EQ(service->ReadServiceSettings(kOther, &otherHolder, &revision), ozu::sOk);
    EXPECT_EQ(revision, 0u);
    ASSERT_EQ(service->WriteServiceSettings(kOther, IServiceManager::kStoreSettings, &otherHolder, 0),
              ozu::sOk);

    ObjectScannerSettings read;
    auto readHolder = PointAt(read);
    ASSERT_EQ(service->ReadServiceSettings(kScanner, &readHolder, &revision), ozu::sOk);
    // The refused writes did not count, so one successful write leaves the revision at 1.
    EXPECT_EQ(revision, 1u);
    EXPECT_EQ(read.maxObjectSize, 99u);
    EXPECT_EQ(std::vector<uint32_t>(read.skippedDetectTypes.begin(), read.skippedDetectTypes.end()),
              std::vector<uint32_t>{4});

    // Settings of another type are refused and leave the structure as it was.
    OtherSettings mismatched{17};
    auto mismatchedHolder = PointAt(mismatched);
    EXPECT_EQ(service->ReadServiceSettings(kScanner, &mismatchedHolder, &revision), ozu::eInvalidType);
    EXPECT_EQ(mismatched.value, 17u);
    // A holder with no structure attached is an invalid argument, unlike one with a structure of
    // the wrong type.
    ozu::any_struct_t empty;
    EXPECT_EQ(service->ReadServiceSettings(kScanner, &empty, &revision), ozu::eInvalidArgument);

    // A flush writes the database while the manager is still running, so the file is there before
    // Stop.
    ASSERT_EQ(service->FlushSettings(), ozu::sOk);
    EXPECT_TRUE(Exists("/db/settings.kvdb"));
    ASSERT_EQ(manager.Stop(), ozu::sOk);
    // The test still holds a reference, so the object outlives Stop, but it answers that it is not
    // ready. The root no longer hands it out either.
    EXPECT_EQ(service->ReadServiceSettings(kScanner, &readHolder, &revision), ozu::eNotReady);
    ozu::objptr_t<IServiceManager> gone;
    EXPECT_EQ(ozu::GetInterface(m_root, gone.Ref()), ozu::eNoInterface);

    // The next start reads them back.
    platform::ServiceManager again(m_components);
    ASSERT_EQ(again.Start(parameters, *m_root, nullptr), ozu::sOk);
    ObjectScannerSettings reread;
    auto rereadHolder = PointAt(reread);
    ASSERT_EQ(ServiceSettings()->ReadServiceSettings(kScanner, &rereadHolder, &revision), ozu::sOk);
    // The values survive the restart but the revision does not: it counts the writes of one run
    // and begins at 0 again.
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(reread.skippedDetectTypes.size(), 1u);
}

// The platform's own components that keep their settings with the service manager.
TEST_F(ServiceManagerTest, TheKernelInterceptorKeepsItsMaximumPathSizeAcrossARestart) {
    auto parameters = Parameters("kernel_interceptor\n");
    parameters.saveSettings = true;
    for (const uint32_t expected : {4096u, 8192u}) {
        // Each round has a root of its own, so the value can only come from the database and not
        // from an object left by the round before.
        ozu::objptr_t<platform::RootLocator> root;
        ASSERT_EQ(platform::CreateRootLocator(root.Ref()), ozu::sOk);
        ASSERT_EQ(root->Add<ozu::IAllocator>(platform::CreateHeapAllocator), ozu::sOk);
        ASSERT_EQ(root->Add<ozu::IBinarySerializer>(platform::CreateBinarySerializer), ozu::sOk);
        // Without a component list the manager uses the platform's own components, which is how
        // the manifest's kernel_interceptor is found.
        platform::ServiceManager manager;
        ASSERT_EQ(manager.Start(parameters, *root, nullptr), ozu::sOk);
        ozu::objptr_t<IKernelInterceptor> interceptor;
        ASSERT_EQ(ozu::GetInterface(root, interceptor.Ref()), ozu::sOk);
        // The size is read from the concrete class, so the checks see the value in use and not
        // only the result of the setter.
        auto& kept = static_cast<platform::KernelInterceptor&>(*interceptor);
        EXPECT_EQ(kept.MaxPathSize(), expected);
        EXPECT_EQ(interceptor->SetMaxPathSize(0), ozu::eInvalidArgument);
        ASSERT_EQ(interceptor->SetMaxPathSize(8192), ozu::sOk);
        EXPECT_EQ(kept.MaxPathSize(), 8192u);
        ASSERT_EQ(manager.Stop(), ozu::sOk);
        // Without the service manager the value cannot be kept, and the old one stays.
        EXPECT_EQ(interceptor->SetMaxPathSize(16384), ozu::eNoInterface);
        EXPECT_EQ(kept.MaxPathSize(), 8192u);
        root->Clear();
    }
}

// Reading stays allowed without saveSettings, while writing and flushing are refused.
TEST_F(ServiceManagerTest, AProgramThatDoesNotSaveItsSettingsCannotChangeThem) {
    platform::ServiceManager manager(m_components);
    ASSERT_EQ(manager.Start(Parameters(""), *m_root, nullptr), ozu::sOk);
    ObjectScannerSettings settings;
    auto holder = PointAt(settings);
    uint32_t revision = 0;
    const auto service = ServiceSettings();
    EXPECT_EQ(service->ReadServiceSettings(antimalware::object_scanner::eCLSID, &holder, &revision),
              ozu::sOk);
    // The revision is the one just read, so the refusal cannot be due to an outdated revision.
    EXPECT_EQ(service->WriteServiceSettings(antimalware::object_scanner::eCLSID,
                                            IServiceManager::kStoreSettings, &holder, revision),
              ozu::eAccessDenied);
    EXPECT_EQ(service->FlushSettings(), ozu::eAccessDenied);
}

// Each case spoils one part of a working setup and checks both the error and how far the start
// got. The first three fail before any component is made. Components are made one by one, so an
// unknown name in second place is noticed only after the first has started, and a failing
// component keeps the ones after it from being made.
TEST_F(ServiceManagerTest, RefusesWhatItCannotProvide) {
    struct Case {
        const char* name;
        std::function<void(app_core::loader::ServiceManagerParameters&)> change;
        result_t expected;
        std::vector<std::string> created;
    };
    const Case cases[] = {
        {"unknown module",
         [](auto& p) { p.modulePaths.push_back(u"/opt/libother.so"); },
         ozu::eModuleNotFound,
         {}},
        {"no modules", [](auto& p) { p.modulePaths.clear(); }, ozu::eInvalidArgument, {}},
        {"missing manifest", [](auto& p) { p.manifestName = u"none.esm"; }, ozu::eFileNotFound, {}},
        {"unknown component",
         [this](auto&) { std::ofstream(m_folder + "/test.esm") << "first\nthird\n"; },
         ozu::eClassNotFound,
         {"first started"}},
        {"failing component",
         [this](auto&) { std::ofstream(m_folder + "/test.esm") << "broken\nfirst\n"; },
         ozu::eAccessDenied,
         {"broken started"}},
    };
    for (const Case& c : cases) {
        m_created.clear();
        // Empties the database directory, so no case begins with files of the one before.
        std::system(("mkdir -p " + m_folder + "/db && rm -f " + m_folder + "/db/*").c_str());
        auto parameters = Parameters("first\n");
        // The change has to come after Parameters, which writes the manifest: two of the cases
        // overwrite that file.
        c.change(parameters);
        platform::ServiceManager manager(m_components);
        EXPECT_EQ(manager.Start(parameters, *m_root, ozu::detail::NullTracer::Instance()), c.expected)
            << c.name;
        EXPECT_EQ(m_created, c.created) << c.name;
    }
}

// One damaged database never keeps the platform from starting: the service's own, which are saved, are
// moved aside under a new name and start empty; one that is never saved starts empty and stays as it is.
TEST_F(ServiceManagerTest, ADamagedDatabaseIsMovedAsideAndStartsEmpty) {
    platform::KeyValueStore good;
    // The sample store lies beside the db directory, not in it, so the search for moved files does
    // not meet it.
    ASSERT_EQ(good.Open(m_folder + "/good.kvdb"), ozu::sOk);
    good.Set("service-settings/8520a03d", "value");
    ASSERT_EQ(good.Save(), ozu::sOk);
    std::ifstream file(m_folder + "/good.kvdb", std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::string flipped = whole;
    // Changes a single bit in the middle and keeps the length, so the damage cannot be noticed by
    // the size of the file.
    flipped[whole.size() / 2] ^= 0x10;

    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"cut", whole.substr(0, whole.size() - 3)},
        {"garbage", "junk that is no store"},
        {"bit flipped", flipped},
    };
    std::system(("mkdir -p " + m_folder + "/db && rm -f " + m_folder + "/db/*").c_str());
    // Carries the moved files from round to round. Each of the four contents is tried saved and
    // then not saved, so the count goes 1, 1, 2, 2, 3, 3, 4, 4.
    std::vector<std::string> asideBefore;
    for (const Case& c : cases) {
        for (const bool save : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (save ? ", saved" : ", not saved"));
            // The damaged file is written anew in each round, since a saved round moves it away
            // and may leave a fresh store in its place.
            std::ofstream(m_folder + "/db/storage.kvdb", std::ios::binary) << c.content;
            auto parameters = Parameters("first\n");
            parameters.saveData = save;
            platform::ServiceManager manager(m_components);
            ASSERT_EQ(manager.Start(parameters, *m_root, nullptr), ozu::sOk);
            // The cut and flipped files come from a store with this key, so its absence shows that
            // nothing is salvaged from a damaged file.
            EXPECT_FALSE(manager.Storage().Get("service-settings/8520a03d"));
            EXPECT_EQ(manager.Stop(), ozu::sOk);

            std::vector<std::string> aside;
            for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/db")) {
                const std::string name = entry.path().filename();
                if (name.starts_with("storage.kvdb.damaged-")) {
                    aside.push_back(name);
                }
            }
            // Every damaged file is kept, none replaced by a later one.
            EXPECT_EQ(aside.size(), asideBefore.size() + (save ? 1 : 0));
            if (!save) {
                std::ifstream left(m_folder + "/db/storage.kvdb", std::ios::binary);
                // Compares the bytes, so a store that was rewritten in place would be noticed as
                // well as one that was moved.
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), c.content);
            }
            asideBefore = aside;
        }
    }
}

// A user's program cannot read the product's databases: only one it never writes back may start
// without them.
TEST_F(ServiceManagerTest, StartsWithoutAnUnreachableDatabaseOnlyWhenItIsNotSaved) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the databases away";
    }
    struct Case {
        bool saveSettings;
        result_t expected;
    };
    for (const Case c : {Case{false, ozu::sOk}, Case{true, ozu::eAccessDenied}}) {
        auto parameters = Parameters("first\n");
        parameters.saveSettings = c.saveSettings;
        ASSERT_EQ(
            std::system(
                ("mkdir -p " + m_folder + "/db && echo junk >" + m_folder + "/db/settings.kvdb").c_str()),
            0);
        // mkdtemp gives the directory to its owner alone. Opening it lets the child read the
        // manifest, while mode 0700 on db keeps only the databases out of its reach.
        ASSERT_EQ(::chmod(m_folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod((m_folder + "/db").c_str(), 0700), 0);
        // Dropping root cannot be undone, so it happens in a child process; the parent keeps the
        // rights that it needs for the next round and for the cleanup.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            constexpr uid_t kNobody = 65534;
            // The order matters: once the user is changed, the process may no longer change its
            // groups. The child leaves through _exit with 2 if this fails, 1 for a wrong result
            // and 0 for the expected one, and so never goes on with the parent's tests.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0) {
                ::_exit(2);
            }
            platform::ServiceManager manager(m_components);
            ::_exit(manager.Start(parameters, *m_root, nullptr) == c.expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal fails the check too, because WIFEXITED is false for it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "save " << c.saveSettings;
    }
}

}  // namespace
