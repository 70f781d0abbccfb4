// The parts of the on-demand scan, each run in this process beside a plain program that reads the same
// files, in interleaved rounds of one run: where the time of the service's scan goes. The headline, the
// scan as the running service does it, is scan_bench.sh.
//
// 1. A tree of 100,000 small files: the scope walk handing every file to the scanning engine, with the
//    engine's own exclusion matcher, against a plain one-walk reader (getdents, openat, read).
// 2. A tree of 20,000 small files with one test file: the scan with the product's exclude manager and
//    threat action decider answering every object (the decider removes the test file, which is put back
//    before each round), against a plain program that opens and reads the same files.
// 3. The same scan of a task that reports its clean and unprocessed objects, with the product's scan
//    events observer hearing the engine's per-object messages, against the scan without it.
//
// Prints the median and range (fastest to slowest) of the rounds of each, and the ratio of the medians.
// Run as root (the task manager's settings need no more, but the engine reads its lists only when root
// owns them):  <build folder>/bench/scan_bench_parts [rounds]

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/one_walk_reader.h"
#include "ozu/object/object.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/backup/backup_storage.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/cgroups/cgroups_controller.h"
#include "platform/containers_monitor/containers_monitor.h"
#include "platform/info_caches/info_caches.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "platform/scanner/scan_engine.h"
#include "platform/storage/storage_mutex.h"
#include "platform/storage/storage_tree.h"
#include "platform/storage_serializer/storage_serializer.h"
#include "platform/task_manager/scope_walker.h"
#include "platform/task_manager/task_manager.h"
#include "platform/thread_pool/thread_pool.h"
#include "platform/vantor_objects/objects.h"
#include "product_bl/exclude_manager/excludemanager/exclude_manager.h"
#include "product_bl/exclude_manager/threat_action_decider/threat_action_decider.h"
#include "product_bl/scan_events_observer/scan_events_observer.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/settings_meta_info.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kTaskName[] = "Scan_Bench";

// Turns a failed result into an exception that carries the step's name. In main the exception ends
// up in the one catch block, so a failed step prints its name, the remaining parts are left out
// and the temporary folder is still removed.
void Check(result_t result, const char* step) {
    if (OZU_FAILED(result)) {
        throw std::runtime_error(std::string(step) + " failed");
    }
}

// folders x files of about 100 bytes each.
void MakeTree(const fs::path& root, int folders, int files) {
    // The index is written after these 100 bytes, so sizes vary a little: f7 holds 101 bytes and
    // f999 holds 103. Files within one folder all differ, while the same index in another folder
    // gives the same content.
    const std::string content(100, 'a');
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = root / ("d" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < files; ++i) {
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the next one is made.
            std::ofstream(folder / ("f" + std::to_string(i))) << content << i;
        }
    }
}

// Returns seconds. Opening the root folder is part of the measured time, as are the walk and the
// reads below it.
double TimePlainRead(const fs::path& root) {
    const auto start = Clock::now();
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The totals are needed only for the call; the file count printed later comes from main's own
    // constants.
    vorn_bench::ReadTotals totals;
    vorn_bench::ReadTree(fd, totals);
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes every event and reports success without doing anything, so publishing adds next to nothing
// to the measured times. It carries both publisher interfaces, but Services registers it under
// IEventPublisher only.
class NullPublisher : public ozu::object::Ifaces<qel::IEventPublisher, qel::INonRemoteEventPublisher> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    result_t Publish(const qel::Event&) override { return ozu::sOk; }
    result_t Publish(qel::Event&&) override { return ozu::sOk; }
};

// The platform's services, its scanning engine and task manager, and optionally the product's two answers.
class Services {
public:
    // Builds everything on one root locator, which comes first because each later step registers
    // in it or is handed it. With product false, neither the exclude manager nor the decider is
    // registered, which is the setup of the first part. Any failing step throws from here.
    Services(const fs::path& folder, bool product) {
        Check(platform::CreateRootLocator(m_root.Ref()), "root locator");
        platform::RootLocator& root = *m_root;
        Add<ozu::IAllocator>(platform::CreateHeapAllocator, "allocator");
        Check(root.Register(ozu::IidOf<ozu::ITracer>(), 0, ozu::detail::NullTracer::Instance()), "tracer");
        Check(platform::AddMetaInfoServices(root), "meta information");
        Add<ozu::IBinarySerializer>(platform::CreateBinarySerializer, "binary serializer");
        Add<ozu::IStorageFactory>(platform::CreateStorageFactory, "storage factory");
        Add<ozu::IStorageSerializer2>(
            [&](ozu::IStorageSerializer2** out) { return platform::CreateStorageSerializer(&root, out); },
            "storage serializer");
        Add<qel::IStorageMutex>(platform::CreateStorageMutex, "storage mutex");
        Check(qel::settings::RegisterSettingsMetaInfo(&root), "settings records");
        ozu::objptr_t<NullPublisher> publisher(new ozu::Object<NullPublisher, ozu::SimpleObjectFactory>(),
                                               false);
        Check(root.Register(ozu::IidOf<qel::IEventPublisher>(), 0,
                            static_cast<qel::IEventPublisher*>(publisher.get())),
              "publisher");
        // The lists, the backup and the task store all lie below the folder given by the caller.
        // Each of main's three parts passes a different one, so no part meets the tasks or backups
        // of an earlier part.
        platform::scanner::EngineOptions engine;
        engine.basesFolder = (folder / "bases").string();
        Check(platform::scanner::AddScanEngine(root, &root, engine), "scanning engine");
        platform::backup::StorageOptions backup;
        backup.folder = (folder / "backup").string();
        Check(platform::backup::AddBackupStorage(root, &root, backup), "backup storage");
        platform::task_manager::EngineOptions tasks;
        tasks.storePath = (folder / "tasks.bin").string();
        Check(platform::CreateTaskManager(&root, tasks, m_tasks.Ref()), "task manager");
        // One task manager object is registered under two interfaces. The concrete pointer is also
        // kept in m_tasks, because CreateTask calls it directly and not through the locator.
        Check(root.Register(ozu::IidOf<qel::IQelTaskManager>(), 0,
                            static_cast<qel::IQelTaskManager*>(m_tasks.get())),
              "task manager");
        Check(root.Register(ozu::IidOf<qel::ITaskInfoProvider>(), 0,
                            static_cast<qel::ITaskInfoProvider*>(m_tasks.get())),
              "task information");
        if (product) {
            ozu::objptr_t<qel::ExcludeManager> excludeManager;
            Check(ozu::CreateInstance(&root, excludeManager.Ref()), "exclude manager");
            Check(root.Register(ozu::IidOf<exclude::IFileMatch>(), 0,
                                static_cast<exclude::IFileMatch*>(excludeManager.get())),
                  "exclude manager");
            ozu::objptr_t<qel::ThreatActionDecider> decider;
            Check(ozu::CreateInstance(&root, decider.Ref()), "threat action decider");
            Check(root.Register(ozu::IidOf<threats_disinfect::IAskTreatAction>(), 0,
                                static_cast<threats_disinfect::IAskTreatAction*>(decider.get())),
                  "threat action decider");
        }
        // AddScanEngine hands back no pointer, so the engine is fetched from the locator once and
        // kept for Scan.
        Check(ozu::GetInterface(m_root, m_engine.Ref()), "scanning engine");
    }
    ~Services() {
        // The observer was created on this root and listens to it, so it has to be gone, with its
        // queued events finished, before the root is cleared.
        StopObserver();
        m_root->Clear();
    }

    // The product's scan events observer, hearing the engine on the legacy root, with the services it
    // asks for the events' content.
    void StartObserver() {
        platform::RootLocator& root = *m_root;
        // A null m_legacyRoot marks the first call. The services below are registered once for
        // each Services object and stay registered after StopObserver; later calls create only a
        // new observer. In main the first call falls in the uncounted round, so all counted scans,
        // with and without the observer, run with the same registrations.
        if (!m_legacyRoot) {
            Check(platform::AddLegacyRoot(root), "legacy root");
            Check(ozu::GetInterface(m_root, m_legacyRoot.Ref()), "legacy root");
            Add<ozu::IThreadPoolFactory>(
                [&](ozu::IThreadPoolFactory** out) { return platform::CreateThreadPoolFactory(&root, out); },
                "thread pools");
            ozu::objptr_t<platform::InfoCaches> caches;
            Check(platform::CreateInfoCaches(caches.Ref()), "information caches");
            Check(root.Register(ozu::IidOf<qel::IFileInfoCache>(), 0,
                                static_cast<qel::IFileInfoCache*>(caches.get())),
                  "file information cache");
            Check(root.Register(ozu::IidOf<qel::IUserInfoCache>(), 0,
                                static_cast<qel::IUserInfoCache*>(caches.get())),
                  "user information cache");
            Add<ICgroupsController>(
                [](ICgroupsController** out) {
                    return ozu::CreateInstanceAs<platform::CgroupsController>(nullptr, out);
                },
                "control groups");
            Add<containers::IContainersMonitor>(platform::CreateContainersMonitor, "containers monitor");
        }
        Check(ozu::CreateInstance(m_root.get(), m_observer.Ref()), "scan events observer");
        // The observer is attached to the legacy root's root object here. A scan started before
        // this call would not be heard from its beginning.
        Check(m_observer->Init(m_legacyRoot->GetRootObject()), "scan events observer");
    }
    // Waits for the events it has queued.
    void StopObserver() { m_observer.reset(); }

    // A scan task over root; its platform id.
    std::uint32_t CreateTask(const fs::path& tree, bool reports = false) {
        // The one flag switches both kinds of report. Without it neither clean nor unprocessed
        // objects are reported, which is what the first two parts use.
        qel::settings::ODSSettings settings;
        settings.scan.reportCleanObjects = reports;
        settings.scan.reportUnprocessedObjects = reports;
        qel::settings::ScanArea area;
        area.path = ozu::types::string8_t(tree.c_str());
        settings.scope.areas.push_back(area);
        qel::core::TaskInfo info;
        info.taskName = ozu::types::string16_t(u"Scan_Bench");
        info.taskType = u"ODS";
        info.settings = qel::tools::MakeAnyStruct(m_root.get(), settings);
        qel::SettingsValidationResult validation;
        // The task manager writes the new id into info, so taskId may be read only after this call
        // has succeeded.
        Check(m_tasks->CreateTask(info, validation, {}), "task");
        // Scan walks this kept copy and does not ask the task manager for the scope. CreateTask
        // must therefore run before Scan, and a second task on the same object would replace the
        // scope for both ids.
        m_scope = settings.scope;
        return static_cast<std::uint32_t>(info.taskId);
    }

    // One scan of the task's scope: its time and statistic.
    double Scan(std::uint32_t taskId, qel::ScanTaskStatistic& statistic) {
        // The clock covers beginning the scan, the walk with every object scanned, and fetching
        // the statistic. The ObjectScan is destroyed only after the return value has been
        // computed, so its teardown is not counted.
        const auto start = Clock::now();
        platform::scanner::ScanRunInfo info;
        info.taskId = taskId;
        info.taskName = u"Scan_Bench";
        std::unique_ptr<platform::scanner::ObjectScan> scan;
        Check(m_engine->BeginScan(info, scan), "begin scan");
        // The callback returns true for every file whatever came of its scan, so a detection does
        // not cut the walk short. The second argument is not used.
        platform::task_manager::WalkScope(m_scope, [&](const platform::scanner::ScannedObject& file, double) {
            scan->Scan(file);
            return true;
        });
        statistic = scan->Statistic();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    template <class I, class Create>
    void Add(Create&& create, const char* step) {
        ozu::objptr_t<I> service;
        Check(create(service.Ref()), step);
        Check(m_root->Register(service), step);
    }

    // Members are destroyed in reverse order, so the locator, declared first, is released last,
    // after the observer, the engine and the task manager. Keep it at the top.
    ozu::objptr_t<platform::RootLocator> m_root;
    ozu::objptr_t<platform::TaskManager> m_tasks;
    ozu::objptr_t<platform::scanner::IScanEngine> m_engine;
    // The scope of the latest CreateTask; empty of areas set by this class until then.
    qel::settings::ScanScope m_scope;
    // Null until the first StartObserver, which uses that as its sign that the extra services are
    // still to be registered.
    ozu::objptr_t<vantor::ILegacyRoot> m_legacyRoot;
    ozu::objptr_t<qel::ScanEventsObserver> m_observer;
};

// All three values are in seconds; Print turns them into milliseconds.
struct Figures {
    double median = 0;
    double fastest = 0;
    double slowest = 0;
};

// Sorts its own copy, so the caller's order is kept. The median is the element at size / 2: index
// 3 of 7 rounds, and for an even number the upper of the two middle values, such as index 2 of 4.
// The list must not be empty, which main ensures by running at least 3 rounds.
Figures Summarize(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

// The rate comes from the median alone: 100,000 files with a median of 2 s print as 2000.0 ms and
// 50000 files/s.
void Print(const char* name, const Figures& f, std::size_t files) {
    std::printf("  %-58s median %8.1f ms  range %8.1f .. %8.1f ms  (%.0f files/s)\n", name, f.median * 1e3,
                f.fastest * 1e3, f.slowest * 1e3, static_cast<double>(files) / f.median);
}

// The text is joined from two pieces at run time, so it does not stand in this source in one run.
// No newline is added, and the file holds nothing else.
std::string TestFileText() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

}  // namespace

int main(int argc, char** argv) {
    // Fewer than 3 rounds are raised to 3. Text that is not a number counts as 0 and so also gives
    // 3.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
    // This must be a writable array, because mkdtemp replaces the X characters in place with the
    // name it created.
    char pattern[] = "/tmp/scan_bench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    int status = 0;
    // Each part has its own block, so its Services object is destroyed before the next part starts
    // and before the folder is removed.
    try {
        {
            const fs::path tree = folder / "tree100k";
            MakeTree(tree, 100, 1000);
            Services services(folder / "plain", false);
            const std::uint32_t task = services.CreateTask(tree);
            // The reader and the scan each run once uncounted before the rounds, so the first
            // counted round does not bear the cost of first access to the files alone.
            qel::ScanTaskStatistic statistic;
            (void)TimePlainRead(tree);
            (void)services.Scan(task, statistic);
            std::vector<double> reader, scan;
            for (int round = 0; round < rounds; ++round) {
                // The two alternate within each round, so a slow spell of the machine tends to
                // fall on both and not on one of them.
                reader.push_back(TimePlainRead(tree));
                scan.push_back(services.Scan(task, statistic));
            }
            // Each Scan overwrites the statistic, so the count shown is that of the last round.
            std::printf("100,000 files, %d interleaved rounds (%lld scanned a round):\n", rounds,
                        static_cast<long long>(statistic.scannedObjects));
            const Figures r = Summarize(reader), s = Summarize(scan);
            Print("plain one-walk reader (getdents, openat, read)", r, 100000);
            Print("scan: scope walk and scanning engine", s, 100000);
            // A ratio of speeds, so the reader's time is on top: a reader at 1 s and a scan at 2 s
            // give 0.50, and higher is better. The next two parts print ratios of times, where
            // lower is better.
            std::printf("  speed of the scan / speed of the reader: median %.2f\n\n", r.median / s.median);
        }
        {
            const fs::path tree = folder / "tree20k";
            MakeTree(tree, 20, 1000);
            Services services(folder / "product", true);
            const std::uint32_t task = services.CreateTask(tree);
            // The folder d7 exists because MakeTree made d0 to d19. This file on top of the 20,000
            // gives the 20,001 used below.
            const fs::path testFile = tree / "d7" / "eicar.com";
            std::vector<double> reader, scan;
            qel::ScanTaskStatistic statistic;
            // Round -1 is a warm-up: it runs and is checked like the others, but its times are not
            // kept.
            for (int round = -1; round < rounds; ++round) {
                std::ofstream(testFile) << TestFileText();
                // The reader must come before the scan. The scan removes the test file, so in the
                // other order the reader would find one file fewer than the scan did.
                const double plain = TimePlainRead(tree);
                const double scanned = services.Scan(task, statistic);
                if (round >= 0) {
                    reader.push_back(plain);
                    scan.push_back(scanned);
                }
                // Each Scan begins a new ObjectScan, so exactly 1 is expected in every round and
                // not a growing total. A round that fails this did different work, and the part
                // ends without printing its figures.
                if (statistic.detectedObjects != 1 || statistic.removedObjects != 1) {
                    throw std::runtime_error("the test file was not detected and removed");
                }
            }
            std::printf(
                "20,001 files with one test file, %d interleaved rounds (%lld scanned, %lld detected, "
                "%lld removed a round):\n",
                rounds, static_cast<long long>(statistic.scannedObjects),
                static_cast<long long>(statistic.detectedObjects),
                static_cast<long long>(statistic.removedObjects));
            const Figures r = Summarize(reader), s = Summarize(scan);
            Print("plain program that opens and reads the files", r, 20001);
            Print("scan with the exclude manager and the decider", s, 20001);
            std::printf("  time of the scan / time of the reader: median %.2f\n\n", s.median / r.median);
        }
        {
            // The tree of the second part is used again and not rebuilt; that part's last scan
            // removed its test file, so 20,000 files are left.
            const fs::path tree = folder / "tree20k";
            Services services(folder / "observed", true);
            // Both scans of a round use this one task with reports on, so the observer is the only
            // intended difference between them.
            const std::uint32_t task = services.CreateTask(tree, true);
            const fs::path testFile = tree / "d7" / "eicar.com";
            std::vector<double> alone, observed;
            qel::ScanTaskStatistic statistic;
            for (int round = -1; round < rounds; ++round) {
                std::ofstream(testFile) << TestFileText();
                const double plain = services.Scan(task, statistic);
                // The scan just done removed the test file, so it is written again; otherwise the
                // second scan would have nothing to detect.
                std::ofstream(testFile) << TestFileText();
                // Creating and releasing the observer lie outside the time Scan measures.
                // Releasing it within the round also keeps its queued events from running on into
                // the next round's scan without it.
                services.StartObserver();
                const double heard = services.Scan(task, statistic);
                services.StopObserver();
                if (round >= 0) {
                    alone.push_back(plain);
                    observed.push_back(heard);
                }
                // The statistic is that of the scan with the observer, which overwrote the one
                // before it.
                if (statistic.detectedObjects != 1 || statistic.removedObjects != 1) {
                    throw std::runtime_error("the test file was not detected and removed");
                }
            }
            std::printf("20,001 files, clean and unprocessed objects reported, %d interleaved rounds:\n",
                        rounds);
            const Figures a = Summarize(alone), o = Summarize(observed);
            Print("scan with the exclude manager and the decider", a, 20001);
            Print("the same with the scan events observer hearing it", o, 20001);
            // A value of 1.05 means that the scan took 5 percent longer with the observer.
            std::printf("  time with the observer / time without: median %.2f\n", o.median / a.median);
        }
    } catch (const std::exception& e) {
        // Figures of parts that finished earlier have already been printed and stay valid; the
        // exit status of 1 tells that the run is incomplete.
        std::fprintf(stderr, "scan_bench_parts: %s\n", e.what());
        status = 1;
    }
    // Reached after success and after a caught failure alike, and by then no Services object is
    // alive to use its files.
    fs::remove_all(folder);
    return status;
}
