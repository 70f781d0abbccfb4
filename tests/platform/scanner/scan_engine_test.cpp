/*
 * Checks the scan engine with real files in a temporary tree and with fakes for the services
 * around it. A test offers the fakes through the locator, writes files, begins a scan and hands it
 * objects one by one; then it compares the statistic, the files left on disk and what the fakes
 * recorded. The fakes record the order of events, because the engine has to keep a copy before it
 * removes an object. Other tests cover the on-access check, signature lists, exclusions,
 * subscribers, the threats manager and messages on the legacy root.
 */
#include "platform/scanner/scan_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ozu/streams/memory_io.h"
#include "ozu/text/convert.h"
#include "platform/backup/backup_store.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/scanner/object_check.h"
#include "platform/scanner/threat_info.h"
#include "platform/scanner/threats_manager.h"
#include "platform/vantor_objects/objects.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/platform_services/object_scanner_settings.h"
#include "qel_common/platform_services/platform_services.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/result_codes.h"
#include "tests/product_bl/exclude_manager/fake_task_info.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace platform::scanner {
namespace {

namespace fs = std::filesystem;
using threats_disinfect::Actions;

// Begin puts this id into each run, and the fakes check that it reaches the decider, the exclusion
// matcher and the message receiver.
constexpr std::uint32_t kTaskId = 102;

// What a decider saw of one detection.
struct Asked {
    // A mask of action bits, compared as a whole with the actions the engine is allowed to take.
    std::uint32_t offered = 0;
    std::string threatName;
    std::u16string objectName;
    std::uint32_t taskId = 0;
};

// Plays the part that decides about a threat. It reads the verdict, the object and the task id
// from the context it is given, records them, and then answers with the action and result that the
// test has set.
class FakeDecider final : public vorn_test::StackObject<threats_disinfect::IAskTreatAction> {
public:
    result_t AskAction(std::uint32_t offered, std::uint32_t, std::uint64_t,
                       threats_disinfect::IThreatInfo* context, Actions::Type& action,
                       ozu::bool_t& retry) override {
        Asked seen;
        seen.offered = offered;
        avengine::VerdictInfo verdict;
        EXPECT_EQ(context->GetVerdictInfo(verdict), ozu::sOk);
        seen.threatName = std::string(verdict.m_threatName.view());
        threats_disinfect::ObjectInfo object;
        EXPECT_EQ(context->GetObjectInfo(object), ozu::sOk);
        seen.objectName = std::u16string(object.name.view());
        ozu::objptr_t<ozu::IObject> properties;
        // The properties come as a plain object and have to be cast to the container interface
        // before the task id can be read.
        EXPECT_EQ(context->GetProperties(properties.Ref()), ozu::sOk);
        ozu::objptr_t<threats_disinfect::IPropertyContainer> container;
        EXPECT_EQ(ozu::query_interface_cast(properties, container.Ref()), ozu::sOk);
        ozu::types::variant_t id;
        EXPECT_EQ(container->GetProperty(threats_disinfect::properties::kTaskId, id), ozu::sOk);
        // If the property has another type the id stays 0, and a comparison with 102 fails.
        if (const auto* value = id.GetIf<ozu::types::VariantType::UInt32>()) {
            seen.taskId = *value;
        }
        asked.push_back(seen);
        retry = 0;
        // Runs after the detection and before the answer is returned, which is the moment in which
        // tests swap the scanned file for another.
        if (during) {
            during();
        }
        action = answer;
        return result;
    }

    Actions::Type answer = Actions::Delete;
    result_t result = ozu::sOk;
    std::function<void()> during;  // runs while the engine waits for the answer
    std::vector<Asked> asked;
};

// Excludes the objects and detections that its predicate names.
class FakeMatch final : public vorn_test::StackObject<exclude::IFileMatch> {
public:
    result_t MatchExclude(const exclude::match_params_t& params, ozu::bool_t& excluded) override {
        // The path comes with a length, which is used instead of looking for a terminator.
        const std::u16string path(params.path, params.pathLength);
        // A null verdict means the question is asked before the object is read. It is recorded as
        // the path with nothing after the bar, so both kinds of question can be told apart.
        const std::u16string verdict = params.verdict != nullptr ? params.verdict : u"";
        EXPECT_EQ(params.taskId, kTaskId);
        EXPECT_EQ(std::u16string(params.taskName), u"Scan_Folder");
        questions.push_back(path + u"|" + verdict);
        excluded = excludes(path, verdict) ? 1 : 0;
        return ozu::sOk;
    }

    std::function<bool(const std::u16string& path, const std::u16string& verdict)> excludes =
        [](const std::u16string&, const std::u16string&) { return false; };
    std::vector<std::u16string> questions;
};

class FakeServiceManager final : public vorn_test::StackObject<IServiceManager> {
public:
    result_t ReadServiceSettings(std::uint32_t serviceClassId, ozu::any_struct_t* settings,
                                 std::uint32_t*) override {
        EXPECT_EQ(serviceClassId, antimalware::object_scanner::eCLSID);
        // The settings arrive untyped. The class id checked just above is what tells that they are
        // the object scanner's.
        static_cast<antimalware::object_scanner::ObjectScannerSettings*>(settings->get())
            ->skippedDetectTypes = skipped;
        return ozu::sOk;
    }
    result_t WriteServiceSettings(std::uint32_t, std::uint32_t, ozu::any_struct_t*, std::uint32_t) override {
        return ozu::eNotImplemented;
    }
    result_t FlushSettings() override { return ozu::eNotImplemented; }

    ozu::types::vector_t<std::uint32_t> skipped;
};

// Keeps what it is given in memory; saving fails with refusal when that is set.
class FakeBackupStore final : public vorn_test::StackObject<backup::IBackupStore> {
public:
    result_t Save(int fd, const backup::StoredObject& object, qel::BackupId& id) override {
        if (OZU_FAILED(refusal)) {
            return refusal;
        }
        char buffer[4096];
        std::string bytes;
        // pread takes the number of bytes gathered so far as its offset, so the copy begins at the
        // start of the file and the descriptor's own position does not move.
        for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        kept.push_back({object, bytes});
        // Ids are positions counted from 1, so the first copy gets 1 and 0 remains free for a
        // threat without a copy.
        id = kept.size();
        return ozu::sOk;
    }
    result_t Discard(qel::BackupId id) override {
        // Only notes the id. The bytes stay in kept, so a test can still look at a copy that the
        // engine has given up.
        discarded.push_back(id);
        return ozu::sOk;
    }
    result_t Open(qel::BackupId, int&, backup::StoredObject&) override { return ozu::eNotImplemented; }

    result_t refusal = ozu::sOk;
    std::vector<std::pair<backup::StoredObject, std::string>> kept;
    std::vector<qel::BackupId> discarded;
};

// Notes what it is asked to restore and answers result.
class FakeBackupManager final : public vorn_test::StackObject<qel::IQelBackupManager> {
public:
    result_t Query(const qel::QueryFilter&, qel::BackupItems&) override { return ozu::eNotImplemented; }
    result_t Remove(const qel::QueryFilter&) override { return ozu::eNotImplemented; }
    result_t RemoveByIds(const ozu::types::vector_t<unsigned long>&) override { return ozu::eNotImplemented; }
    result_t Restore(qel::BackupId id, const qel::Path& path) override {
        // Id and path make one line, for example "1 /tmp/back.com".
        restored.push_back(std::to_string(id) + " " + ozu::text::Utf16ToUtf8<std::string>(path));
        return result;
    }

    result_t result = ozu::sOk;
    std::vector<std::string> restored;
};

// Turns each call of the engine into a line of text, so that tests can compare the content and the
// order of all reports at once. Actions, results and states appear as numbers.
class RecordingObserver final : public ScanObserver {
public:
    void ObjectStarted(const ScanRunInfo&, const ScannedObject& object) override {
        calls.push_back("started " + fs::path(object.path).filename().string());
    }
    void ObjectDone(const ScanRunInfo&, const ScannedObject& object, ObjectResult result) override {
        calls.push_back("done " + fs::path(object.path).filename().string() + " " +
                        std::to_string(static_cast<int>(result)));
    }
    void ThreatDetected(const ScanRunInfo& run, ThreatInfo& threat) override {
        calls.push_back("detected " + threat.Verdict().threatName + " task " + std::to_string(run.taskId));
    }
    void ThreatAction(const ScanRunInfo&, ThreatInfo&, Actions::Type action, result_t result) override {
        calls.push_back("action " + std::to_string(action) + " " + std::to_string(result));
    }
    void ThreatFinished(const ScanRunInfo&, ThreatInfo&, antimalware::ThreatStatus::Type status) override {
        calls.push_back("finished " + std::to_string(status));
    }

    // Grows in the order of the calls; tests search it, compare its tail or compare it whole.
    std::vector<std::string> calls;
};

// A subscriber to the engine's threat processing reports: one line a report, with what the threat tells
// of itself when its processing starts.
class RecordingProcessingEvents final
    : public vorn_test::StackObject<antimalware::facade::IThreatProcessingEvents> {
public:
    result_t ProcessingStarted(antimalware::facade::IThreatInformation* threat) override {
        std::string line = "started";
        std::uint32_t taskId = 0;
        EXPECT_EQ(threat->GetTaskId(taskId), ozu::sOk);
        line += " task " + std::to_string(taskId);
        antimalware::facade::VerdictInformation verdict;
        EXPECT_EQ(threat->GetVerdictInfo(verdict), ozu::sOk);
        line += " " + std::string(verdict.detectName.begin(), verdict.detectName.end());
        antimalware::facade::ObjectDigests digests;
        EXPECT_EQ(threat->GetDigests(digests), ozu::sOk);
        // The first and last MD5 byte and the first SHA-256 byte are enough to recognise the
        // digest without writing it out.
        line += digests.hasMd5
                    ? " md5 " + std::to_string(digests.md5[0]) + "," + std::to_string(digests.md5[15])
                    : " no md5";
        line += digests.hasSha256 ? " sha256 " + std::to_string(digests.sha256[0]) : " no sha256";
        std::uint64_t process = 0;
        // A scan has no accessing process, so the expected answer is eNotFound, written as 0; any
        // other answer would be written as 1.
        line += " process " + std::to_string(threat->GetAccessingProcess(process) == ozu::eNotFound ? 0 : 1);
        calls.push_back(line);
        return ozu::sOk;
    }
    result_t ProcessingAction(antimalware::facade::IThreatInformation*,
                              antimalware::facade::IProcessedObjectInformation* object, Actions::Type action,
                              result_t result) override {
        ozu::types::string16_t name;
        EXPECT_EQ(object->GetName(name), ozu::sOk);
        calls.push_back("action " + std::to_string(action) + " " + std::to_string(result) + " " +
                        fs::path(std::u16string(name.view())).filename().string());
        return ozu::sOk;
    }
    result_t ProcessingFinished(antimalware::facade::IThreatInformation* threat,
                                antimalware::ThreatStatus::Type status) override {
        std::uint32_t reason = 0;
        EXPECT_EQ(threat->GetNonCuredReason(reason), ozu::sOk);
        calls.push_back("finished " + std::to_string(status) + " reason " + std::to_string(reason));
        return ozu::sOk;
    }
    std::vector<std::string> calls;
};

// A subscriber to the engine's bases reports: one line a report.
class RecordingBasesEvents final : public vorn_test::StackObject<antimalware::IBasesLoadEvents> {
public:
    result_t OnBasesLoaded(const antimalware::AVBasesInfo& info,
                           antimalware::bases_load_reason::Type reason) override {
        calls.push_back("loaded " + std::to_string(info.lists) + " lists " + std::to_string(info.signatures) +
                        " signatures, reason " + std::to_string(reason));
        return ozu::sOk;
    }
    result_t OnBasesRejected() override {
        calls.push_back("rejected");
        return ozu::eFail;  // tells the engine nothing
    }
    std::vector<std::string> calls;
};

// Gives each test its own folder with the scanned tree and the signature lists, a locator holding
// a backup store, and helpers to create the engine, begin a scan, write files and scan them.
class ScanEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/scan_engine_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        fs::create_directories(m_folder / "tree");
        fs::create_directories(m_folder / "bases");
        // Objects are handed to the engine as names relative to this open folder, together with
        // their full path.
        m_directory = ::open((m_folder / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_directory, 0);
        // Offered from the start because a detected object is removed only after its copy has been
        // kept.
        m_locator.Offer<backup::IBackupStore>(&m_backup);
    }
    void TearDown() override {
        // The scan and the engine go before the folder's descriptor is closed and the files are
        // deleted.
        m_scan.reset();
        m_engine.reset();
        ::close(m_directory);
        fs::remove_all(m_folder);
    }

    // Makes a new engine at each call and puts it in place of the last one. Tests that want to go
    // on with the same engine use m_engine after the first call.
    ScanEngine& Engine() {
        EngineOptions options;
        // Points the engine at the test's own lists folder, which is empty unless the test writes
        // to it.
        options.basesFolder = (m_folder / "bases").string();
        m_engine = ozu::objptr_t<ScanEngine>(
            new ozu::Object<ScanEngine, ozu::SimpleObjectFactory>(&m_locator, std::move(options)), false);
        return *m_engine;
    }
    // Begins a run with the existing engine, or creates one first. The scan is owned by m_scan, so
    // the returned reference should not be used after that has been reset or handed a new scan.
    ObjectScan& Begin() {
        if (!m_engine) {
            Engine();
        }
        ScanRunInfo info;
        info.taskId = kTaskId;
        info.taskName = u"Scan_Folder";
        EXPECT_EQ(m_engine->BeginScan(info, m_scan), ozu::sOk);
        return *m_scan;
    }

    std::string Write(const std::string& name, const std::string& content) {
        const fs::path path = m_folder / "tree" / name;
        // The temporary stream closes at the end of the statement, so the content is complete
        // before any scan. An existing file is overwritten.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    void Scan(const std::string& name) {
        const std::string path = (m_folder / "tree" / name).string();
        struct stat info {};
        // Links are not followed, so the inode is that of the name itself and not of a target.
        ASSERT_EQ(::fstatat(m_directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW), 0) << name;
        struct stat directory {};
        ASSERT_EQ(::fstat(m_directory, &directory), 0);
        // The inode and device identify the file that was found under the name, which lets the
        // engine tell it from one that takes the name later.
        m_scan->Scan(ScannedObject{m_directory, name.c_str(), path, info.st_ino, directory.st_dev});
    }
    // A threats manager that heard of a scan of two detections, one removed and one left as it is.
    ozu::objptr_t<ThreatsManager> ScanRemovedAndSkipped() {
        // The decider's preset answer is Delete, which applies to the first file; it is changed to
        // Skip before the second. The observer is added before the scan begins, so that the
        // manager hears of both.
        m_locator.Offer<threats_disinfect::IAskTreatAction>(&m_decider);
        ozu::objptr_t<ThreatsManager> threats(
            new ozu::Object<ThreatsManager, ozu::SimpleObjectFactory>(&m_locator), false);
        Engine().AddObserver(ThreatsObserver(threats));
        Write("removed.com", TestFileText());
        Write("skipped.com", TestFileText());
        Begin();
        Scan("removed.com");
        m_decider.answer = Actions::Skip;
        Scan("skipped.com");
        return threats;
    }
    bool Exists(const std::string& name) const {
        // Looks at the name itself without following a link, so a link whose target is gone still
        // counts as existing.
        return fs::exists(fs::symlink_status(m_folder / "tree" / name));
    }

    // The fakes a scan holds, declared first so that a scan ends before them.
    FakeDecider m_decider;
    FakeMatch m_match;
    FakeServiceManager m_serviceManager;
    FakeBackupStore m_backup;
    vorn_test::ComponentLocator m_locator;
    fs::path m_folder;
    int m_directory = -1;
    ozu::objptr_t<ScanEngine> m_engine;
    std::unique_ptr<ObjectScan> m_scan;
};

// The plain case of a removal: one infected and one clean file, with the decider's preset answer
// Delete.
TEST_F(ScanEngineTest, TheTestFileIsRemovedWhenTheDeciderSaysDelete) {
    FakeDecider& decider = m_decider;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
    Write("eicar.com", TestFileText());
    Write("clean.txt", "nothing to see");
    ObjectScan& scan = Begin();
    Scan("eicar.com");
    Scan("clean.txt");

    EXPECT_FALSE(Exists("eicar.com"));
    EXPECT_TRUE(Exists("clean.txt"));
    const qel::ScanTaskStatistic& counted = scan.Statistic();
    // Both files were read, but only one was detected. Its removal counts as removed and as moved
    // to the backup, since a copy was kept first.
    EXPECT_EQ(counted.scannedObjects, 2);
    EXPECT_EQ(counted.detectedObjects, 1);
    EXPECT_EQ(counted.removedObjects, 1);
    EXPECT_EQ(counted.movedToBackupObjects, 1);
    EXPECT_EQ(counted.skippedObjects, 0);
    ASSERT_EQ(m_backup.kept.size(), 1u);
    // The copy holds the complete content, and the record kept with it names the original path and
    // the threat.
    EXPECT_EQ(m_backup.kept[0].second, TestFileText());
    EXPECT_EQ(m_backup.kept[0].first.path, (m_folder / "tree/eicar.com").string());
    EXPECT_EQ(std::string(m_backup.kept[0].first.item.detectName.view()), kTestFileThreatName);
    ASSERT_EQ(decider.asked.size(), 1u);
    // The decider gets to choose between removal and leaving the object; a cure is not among the
    // bits.
    EXPECT_EQ(decider.asked[0].offered, Actions::Delete | Actions::Skip) << "the test file cannot be cured";
    EXPECT_EQ(decider.asked[0].threatName, kTestFileThreatName);
    EXPECT_EQ(decider.asked[0].objectName, u"" + std::u16string((m_folder / "tree/eicar.com").u16string()));
    EXPECT_EQ(decider.asked[0].taskId, kTaskId);
}

TEST_F(ScanEngineTest, InSafeScanModeTheObjectIsReportedAndLeft) {
    FakeDecider& decider = m_decider;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
    ASSERT_EQ(Engine().SetSafeScanMode(true), ozu::sOk);
    bool enabled = false;
    ASSERT_EQ(m_engine->GetSafeScanMode(enabled), ozu::sOk);
    EXPECT_TRUE(enabled);
    Write("eicar.com", TestFileText());
    ObjectScan& scan = Begin();
    Scan("eicar.com");
    EXPECT_TRUE(Exists("eicar.com"));
    EXPECT_EQ(scan.Statistic().detectedObjects, 1);
    // The decider would have answered Delete, so it is the mode that keeps the object, and no copy
    // is made either.
    EXPECT_EQ(scan.Statistic().removedObjects, 0);
    EXPECT_TRUE(m_backup.kept.empty());

    // With the mode off again, the scan begun next removes the same file, so nothing of the
    // earlier setting is left over.
    ASSERT_EQ(m_engine->SetSafeScanMode(false), ozu::sOk);
    Begin();
    Scan("eicar.com");
    EXPECT_FALSE(Exists("eicar.com"));
}

TEST_F(ScanEngineTest, AnObjectThatCannotBeKeptInTheBackupStays) {
    FakeDecider& decider = m_decider;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
    auto observer = std::make_shared<RecordingObserver>();
    Engine().AddObserver(observer);
    // The decider says Delete, but the store refuses to take the copy.
    m_backup.refusal = ozu::eOutOfSpace;
    Write("eicar.com", TestFileText());
    ObjectScan& scan = Begin();
    Scan("eicar.com");
    EXPECT_TRUE(Exists("eicar.com"));
    EXPECT_EQ(scan.Statistic().removedObjects, 0);
    EXPECT_EQ(scan.Statistic().movedToBackupObjects, 0);
    // The object is counted among those that are still infected and not among the removed ones.
    EXPECT_EQ(scan.Statistic().infectedAndOtherObjects, 1);
    EXPECT_EQ(
        std::count(observer->calls.begin(), observer->calls.end(),
                   "action " + std::to_string(Actions::Backup) + " " + std::to_string(ozu::eOutOfSpace)),
        1);
    // Compares just the beginning of each line, so a reported removal would be found whatever its
    // result. After a failed copy the engine does not even try to delete.
    EXPECT_EQ(std::count_if(observer->calls.begin(), observer->calls.end(),
                            [](const std::string& call) {
                                return call.starts_with("action " + std::to_string(Actions::Delete));
                            }),
              0);
}

TEST_F(ScanEngineTest, TheThreatsManagerKeepsWhatBecameOfEachDetection) {
    const ozu::objptr_t<ThreatsManager> threats = ScanRemovedAndSkipped();

    qel::ThreatsInfo current;
    ASSERT_EQ(threats->GetCurrentThreatsInfo(current), ozu::sOk);
    // Only the skipped object still counts as a current threat; the removed one has to be fetched
    // through the Processed filter below.
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(std::u16string(current[0].path.view()), (m_folder / "tree/skipped.com").u16string());
    EXPECT_EQ(std::u16string(current[0].state.view()), u"Untreated");
    // The run's task name serves as the component id of the threat.
    EXPECT_EQ(std::u16string(current[0].componentId.view()), u"Scan_Folder");

    ozu::objptr_t<threats::ICollection> processed;
    ASSERT_EQ(threats->GetThreatCollection(0, threats::ThreatsFilters::Processed, processed.Ref()), ozu::sOk);
    std::uint32_t count = 0;
    ASSERT_EQ(processed->GetCount(count), ozu::sOk);
    ASSERT_EQ(count, 1u);
    threats::ThreatInfo removed;
    ASSERT_EQ(processed->GetThreat(0, removed), ozu::sOk);
    EXPECT_EQ(removed.status, antimalware::ThreatStatus::Deleted);
    EXPECT_EQ(removed.lastAction, Actions::Delete);
    // This is the id that the fake store gave to its first copy, so the manager has linked the
    // threat with that copy.
    EXPECT_EQ(removed.backupId, 1u);
    // The collection has one entry, so index 1 is already outside.
    EXPECT_EQ(processed->GetThreat(1, removed), ozu::eOutOfRange);

    // The list carries the id as text while the manager's methods take a number.
    const threats::ThreatID skipped = std::stoull(ozu::text::Utf16ToUtf8<std::string>(current[0].threatId));
    // Discarding takes the threat off the current list but keeps its record, so the first
    // DeleteThreat still finds it and the second does not.
    ASSERT_EQ(threats->DiscardThreat(skipped), ozu::sOk);
    ASSERT_EQ(threats->GetCurrentThreatsInfo(current), ozu::sOk);
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(threats->DeleteThreat(skipped), ozu::sOk);
    EXPECT_EQ(threats->DeleteThreat(skipped), ozu::eNotFound);
    m_engine.reset();
}

// Only a threat whose object has a copy in the backup storage can be restored or read back.
TEST_F(ScanEngineTest, TheThreatsManagerReachesTheCopyOfARemovedObjectOnly) {
    const ozu::objptr_t<ThreatsManager> threats = ScanRemovedAndSkipped();
    ozu::objptr_t<threats::ICollection> all;
    ASSERT_EQ(threats->GetThreatCollection(0, threats::ThreatsFilters::All, all.Ref()), ozu::sOk);
    threats::ThreatInfo first;
    threats::ThreatInfo second;
    ASSERT_EQ(all->GetThreat(0, first), ozu::sOk);
    ASSERT_EQ(all->GetThreat(1, second), ozu::sOk);
    // The test does not rely on the order in the collection; it tells the two threats apart by
    // whether they have a backup id.
    const threats::ThreatInfo& kept = first.backupId != 0 ? first : second;
    const threats::ThreatInfo& left = first.backupId != 0 ? second : first;
    ASSERT_EQ(kept.backupId, 1u);
    ASSERT_EQ(left.backupId, 0u);

    FakeBackupManager manager;
    // The cases share one manager and one pair of threats. Overwriting is refused although a copy
    // and a backup manager are there. A threat without a copy and an unknown id both give
    // eNotFound. When the backup manager is missing, the locator's code is passed on. Just the
    // first case reaches the backup manager, with id 1 and the path.
    const struct {
        const char* name;
        threats::ThreatID id;
        bool overwrite;
        bool offered;  // the backup manager is in the locator
        result_t result;
        std::vector<std::string> restored;
    } cases[] = {
        {"a kept copy", kept.threatId, false, true, ozu::sOk, {"1 /tmp/back.com"}},
        {"over what is there", kept.threatId, true, true, ozu::eNotSupported, {}},
        {"a threat left where it was", left.threatId, false, true, ozu::eNotFound, {}},
        {"an unknown threat", 4242, false, true, ozu::eNotFound, {}},
        {"no backup manager", kept.threatId, false, false, ozu::eNoInterface, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager outlives the rounds, so its record is emptied for each of them.
        manager.restored.clear();
        if (c.offered) {
            m_locator.Offer<qel::IQelBackupManager>(&manager);
        } else {
            m_locator.Refuse<qel::IQelBackupManager>();
        }
        EXPECT_EQ(threats->RestoreObject(c.id, u"/tmp/back.com", c.overwrite), c.result);
        EXPECT_EQ(manager.restored, c.restored);
    }
    // Reading a copy back asks the quarantine, which is not here: only a kept copy gets that far.
    m_locator.Refuse<threats::IQbStorage>();
    // Storage for the stream that the copy would be written to.
    ozu::types::blob_t read;
    ozu::objptr_t<ozu::IIO> out;
    ASSERT_EQ(ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&read, out.Ref()),
              ozu::sOk);
    // The missing quarantine shows how far each call gets: the kept copy is looked for there and
    // gives eNoInterface, while the other ids stop earlier with eNotFound.
    EXPECT_EQ(threats->Backup(kept.threatId, out.get()), ozu::eNoInterface);
    EXPECT_EQ(threats->Backup(left.threatId, out.get()), ozu::eNotFound);
    EXPECT_EQ(threats->Backup(4242, out.get()), ozu::eNotFound);
    EXPECT_EQ(threats->Backup(kept.threatId, nullptr), ozu::eInvalidArgument);
    m_engine.reset();
}

TEST_F(ScanEngineTest, AnyOtherAnswerOrNoDeciderLeavesTheObjectAndCountsItSkipped) {
    struct Case {
        const char* name;
        bool offered;
        Actions::Type answer;
        result_t result;
    };
    // Each case reaches the same end by another way: an explicit skip, an answer that was not
    // among the offered actions, a call that failed although its action says Delete, and no
    // decider at all.
    const Case cases[] = {
        {"skip", true, Actions::Skip, ozu::sOk},
        {"cure is not offered", true, Actions::Cure, ozu::sOk},
        {"failed question", true, Actions::Delete, ozu::eFail},
        {"no decider", false, Actions::Delete, ozu::sOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDecider decider;
        decider.answer = c.answer;
        decider.result = c.result;
        if (c.offered) {
            m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
        } else {
            m_locator.Refuse<threats_disinfect::IAskTreatAction>();
        }
        // Written anew in each round so that no case depends on what the one before left behind.
        Write("eicar.com", TestFileText());
        ObjectScan& scan = Begin();
        Scan("eicar.com");
        EXPECT_TRUE(Exists("eicar.com"));
        EXPECT_EQ(scan.Statistic().detectedObjects, 1);
        EXPECT_EQ(scan.Statistic().skippedObjects, 1);
        EXPECT_EQ(scan.Statistic().infectedAndOtherObjects, 1);
        EXPECT_EQ(scan.Statistic().removedObjects, 0);
        // The decider is local to the loop, so the scan that may hold it has to end first.
        m_scan.reset();
    }
}

TEST_F(ScanEngineTest, SubscribersHearOfEachThreatsProcessingUntilTheyUnsubscribe) {
    FakeDecider& decider = m_decider;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
    RecordingProcessingEvents events;
    EXPECT_EQ(Engine().Subscribe(&events), ozu::sOk);
    EXPECT_EQ(m_engine->Subscribe(&events), ozu::eAlreadyExists);
    // Subscribe exists for two kinds of subscribers, so a bare nullptr would not say which one is
    // meant.
    EXPECT_EQ(m_engine->Subscribe(static_cast<antimalware::facade::IThreatProcessingEvents*>(nullptr)),
              ozu::eInvalidArgument);
    Write("deleted", TestFileText());
    Write("skipped", TestFileText());
    Begin();
    Scan("deleted");
    // The second object therefore reports its start and its finish with state 0, and no action
    // between them. The first reports action 131072 for the copy, then 32 for the removal, then
    // state 4. In the digests, the MD5 bytes 0x44 and 0x2f print as 68 and 47, and the SHA-256
    // byte 0x27 prints as 39.
    decider.answer = Actions::Skip;
    Scan("skipped");
    // The digests are those of the test file: MD5 44d8...02f, SHA-256 275a...d0f.
    const std::string seen = "started task 102 Anti-Malware-Test-File md5 68,47 sha256 39 process 0";
    // The copy kept in the backup storage comes before the removal.
    EXPECT_EQ(events.calls, (std::vector<std::string>{seen, "action 131072 0 deleted", "action 32 0 deleted",
                                                      "finished 4 reason 4", seen, "finished 0 reason 4"}));
    EXPECT_EQ(m_engine->Unsubscribe(&events), ozu::sOk);
    EXPECT_EQ(m_engine->Unsubscribe(&events), ozu::eNotFound);
    events.calls.clear();
    // The scan begun before is still running, so unsubscribing takes effect in the middle of a
    // run.
    Scan("skipped");
    EXPECT_TRUE(events.calls.empty());
    m_scan.reset();
    // The scan was ended just before, so neither it nor the engine may still hold a reference to
    // the subscriber.
    EXPECT_EQ(events.References(), 0u);
}

TEST_F(ScanEngineTest, BasesSubscribersHearOfTheStartLoadAndOfEachUpdate) {
    // The bases are loaded before anyone subscribes. The subscriber still gets a line with reason
    // 0, so subscribing reports the load that has already taken place.
    Engine().LoadBases(antimalware::bases_load_reason::EngineStart);
    RecordingBasesEvents events;
    EXPECT_EQ(m_engine->Subscribe(&events), ozu::sOk);
    EXPECT_EQ(m_engine->Subscribe(&events), ozu::eAlreadyExists);
    EXPECT_EQ(m_engine->UpdateBases(), ozu::sOk);
    // Writable by its group, the list fails its checks whoever owns it.
    const fs::path list = m_folder / "bases" / "writable.sig";
    std::ofstream(list) << "vorn-signatures 1\nTest.Sample Trojware 0 c0ffee\n";
    // The mode is set explicitly because the process's umask would otherwise decide whether the
    // group's write bit survives.
    ASSERT_EQ(::chmod(list.c_str(), 0664), 0);
    // The update itself returns success even though the list is refused; the refusal is told
    // through the subscriber's second method.
    EXPECT_EQ(m_engine->UpdateBases(), ozu::sOk);
    EXPECT_EQ(events.calls, (std::vector<std::string>{"loaded 0 lists 0 signatures, reason 0",
                                                      "loaded 0 lists 0 signatures, reason 1", "rejected"}));
    EXPECT_EQ(m_engine->Unsubscribe(&events), ozu::sOk);
    EXPECT_EQ(m_engine->Unsubscribe(&events), ozu::eNotFound);
    EXPECT_EQ(m_engine->UpdateBases(), ozu::sOk);
    // The update after unsubscribing adds nothing to the three lines: the start load, the first
    // update and the rejection.
    EXPECT_EQ(events.calls.size(), 3u);
    EXPECT_EQ(events.References(), 0u);
}

TEST_F(ScanEngineTest, TheTestFileIsTheStandardOneOnly) {
    const std::string text = TestFileText();
    // The cases below count on this length: 68 plus 60 blanks makes exactly 128 bytes and is
    // detected, while 61 blanks make 129 and are not.
    ASSERT_EQ(text.size(), 68u);
    struct Case {
        const char* name;
        std::string content;
        bool detected;
    };
    // Only white space may follow the text, and 0x1a counts as such. Anything before the text,
    // other text after it or a missing last byte makes it an ordinary file.
    const Case cases[] = {
        {"exact", text, true},
        {"trailing white space", text + " \t\r\n\x1a", true},
        {"padded to 128 bytes", text + std::string(60, ' '), true},
        {"padded past 128 bytes", text + std::string(61, ' '), false},
        {"followed by other text", text + "x", false},
        {"not at the start", " " + text, false},
        {"cut short", text.substr(0, 67), false},
    };
    FakeDecider& decider = m_decider;
    // Skip leaves the files in place; each case has its own file, named after the case.
    decider.answer = Actions::Skip;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
    ObjectScan& scan = Begin();
    // One scan covers all cases, so the statistic is a running total: it reaches 3 after the third
    // case and has to stay there.
    std::int64_t expected = 0;
    for (const Case& c : cases) {
        Write(c.name, c.content);
        Scan(c.name);
        expected += c.detected ? 1 : 0;
        EXPECT_EQ(scan.Statistic().detectedObjects, expected) << c.name;
    }
}

TEST_F(ScanEngineTest, SignatureListsAreReadOnlyWhenRootOwnsThemAndNobodyElseCanWrite) {
    // The test gives files to root and to another user, which an ordinary user may not do.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to own the lists";
    }
    // Writes a list with one signature for the given bytes at offset 4. The comment line before
    // the header and the broken line at the end must not keep that signature from being used.
    const auto list = [&](const std::string& name, const std::string& pattern, uid_t owner, mode_t mode) {
        const fs::path path = m_folder / "bases" / name;
        std::ofstream(path) << "# test list\nvorn-signatures 1\nTest.Sample." << name << " Trojware 4 "
                            << pattern << "\nbroken line\n";
        ASSERT_EQ(::chown(path.c_str(), owner, 0), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    // One list passes, and each of the others fails a single condition: its owner, its group's
    // write permission or its file ending. Every list has its own pattern, so a hit would show
    // which one was read.
    list("good.sig", "c0ffee", 0, 0644);
    list("foreign.sig", "baddad", 65534, 0644);
    list("writable.sig", "beef00", 0, 0664);
    list("ignored.txt", "facade", 0, 0644);
    FakeDecider& decider = m_decider;
    decider.answer = Actions::Skip;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
    // The length is given because one of the contents has a zero byte: 4 bytes of head, 3 of
    // pattern and 5 of tail make 12.
    Write("good", std::string("head\xc0\xff\xee tail", 12));
    Write("foreign", std::string("head\xba\xdd\xad tail", 12));
    Write("writable", std::string("head\xbe\xef\x00 tail", 12));
    Write("ignored", std::string("head\xfa\xca\xde tail", 12));
    // Here the pattern of the accepted list stands at offset 2 instead of 4, so this file must not
    // match.
    Write("elsewhere", std::string("he\xc0\xff\xee tail", 10));
    ObjectScan& scan = Begin();
    for (const char* name : {"good", "foreign", "writable", "ignored", "elsewhere"}) {
        Scan(name);
    }
    ASSERT_EQ(decider.asked.size(), 1u);
    // The name contains the list's file name, which proves that the hit came from the accepted
    // list.
    EXPECT_EQ(decider.asked[0].threatName, "Test.Sample.good.sig");
    EXPECT_EQ(scan.Statistic().scannedObjects, 5);
}

TEST_F(ScanEngineTest, ExclusionsOfTheProductAreAskedBeforeReadingAndForTheVerdict) {
    FakeDecider& decider = m_decider;
    FakeMatch& match = m_match;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider).Offer<exclude::IFileMatch>(&match);
    const std::u16string tree = (m_folder / "tree").u16string();
    // Excludes one file by its path and the other by what is found in it.
    match.excludes = [&](const std::u16string& path, const std::u16string& verdict) {
        return path == tree + u"/excluded" || verdict == u"Anti-Malware-Test-File";
    };
    Write("excluded", TestFileText());
    Write("eicar.com", TestFileText());
    ObjectScan& scan = Begin();
    Scan("excluded");
    Scan("eicar.com");

    EXPECT_TRUE(Exists("excluded"));
    EXPECT_TRUE(Exists("eicar.com"));
    // Each object is asked about once by path alone. Only the one that is then read and detected
    // is asked about again with its verdict.
    EXPECT_EQ(match.questions, (std::vector<std::u16string>{tree + u"/excluded|", tree + u"/eicar.com|",
                                                            tree + u"/eicar.com|Anti-Malware-Test-File"}));
    EXPECT_TRUE(decider.asked.empty());
    EXPECT_EQ(scan.Statistic().scannedObjects, 1) << "the excluded object is not read";
    EXPECT_EQ(scan.Statistic().detectedObjects, 0);
    // The file excluded by path counts as skipped. The one excluded by verdict was read, yet
    // counts neither as detected nor as skipped.
    EXPECT_EQ(scan.Statistic().skippedObjects, 1);
}

TEST_F(ScanEngineTest, DetectTypesTheObjectScannerSkipsAreNotReported) {
    FakeDecider& decider = m_decider;
    FakeServiceManager& serviceManager = m_serviceManager;
    // The test file's detection is of this type, so the engine has to drop it.
    serviceManager.skipped.push_back(qel::types::DetectType::Virware);
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider).Offer<IServiceManager>(&serviceManager);
    Write("eicar.com", TestFileText());
    ObjectScan& scan = Begin();
    Scan("eicar.com");
    EXPECT_TRUE(Exists("eicar.com"));
    // The object is read and counted as scanned, but the detection is dropped before anyone is
    // asked what to do.
    EXPECT_TRUE(decider.asked.empty());
    EXPECT_EQ(scan.Statistic().scannedObjects, 1);
    EXPECT_EQ(scan.Statistic().detectedObjects, 0);
}

TEST_F(ScanEngineTest, OnlyTheScannedFileIsRemovedNeverWhatReplacedItOrALinkTarget) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& object, const fs::path& other)> replace;
    };
    // Each case changes what stands under the scanned name: once by renaming another file over it,
    // once by putting a link to that file there.
    const Case cases[] = {
        {"another file renamed over it",
         [](const fs::path& object, const fs::path& other) { fs::rename(other, object); }},
        {"a link in its place",
         [](const fs::path& object, const fs::path& other) {
             fs::remove(object);
             fs::create_symlink(other, object);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDecider decider;
        RecordingObserver observer;
        const fs::path object = m_folder / "tree" / "eicar.com";
        const fs::path other = m_folder / "other";
        Write("eicar.com", TestFileText());
        // The other file has the same infected content, so content cannot be what keeps it; the
        // engine has to notice that it is a different file.
        std::ofstream(other) << TestFileText();
        // The swap happens while the decider is being asked, after the detection and before the
        // removal.
        decider.during = [&] { c.replace(object, other); };
        m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
        ObjectScan& scan = Begin();
        Scan("eicar.com");
        // This checks that the name is still there, link or not; the next check follows a link and
        // shows that its target survived.
        EXPECT_TRUE(fs::exists(fs::symlink_status(object)));
        EXPECT_TRUE(fs::exists(object)) << "what the link names is still there";
        EXPECT_EQ(scan.Statistic().removedObjects, 0);
        EXPECT_EQ(scan.Statistic().movedToBackupObjects, 0);
        EXPECT_EQ(scan.Statistic().infectedAndOtherObjects, 1);
        fs::remove(object);
        fs::remove(other);
        // The scan ends before the decider local to this round does.
        m_scan.reset();
    }
}

// The on-access check tells the opener before anything is done to a detected object, and then removes
// only the file it examined, a copy kept first.
TEST_F(ScanEngineTest, TheObjectCheckAnswersFirstThenRemovesOnlyTheFileItExamined) {
    struct Case {
        const char* name;
        DetectionAccess access;
        bool replaced;  // another file takes the name while the decider is asked
        bool allowed;
        bool asked;
        bool removed;
    };
    // Deny refuses the opener and treats the object. Allow lets the opener in and still treats it.
    // Defer lets the opener in, asks nobody and leaves the object alone. In the second case the
    // decider's answer comes too late, because another file has the name by then.
    const Case cases[] = {
        {"refused and removed", DetectionAccess::Deny, false, false, true, true},
        {"refused, another file in its place", DetectionAccess::Deny, true, false, true, false},
        {"told only", DetectionAccess::Allow, false, true, true, false},
        {"left for its next open", DetectionAccess::Defer, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDecider decider;
        FakeBackupStore backup;
        m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
        m_locator.Offer<backup::IBackupStore>(&backup);
        const fs::path object = m_folder / "tree" / "eicar.com";
        const std::string path = Write("eicar.com", TestFileText());
        std::ofstream(m_folder / "other") << "another file";
        decider.during = [&] {
            // Takes the name over between the answer to the opener and the removal.
            if (c.replaced) {
                fs::rename(m_folder / "other", object);
            }
        };
        ScanRunInfo info;
        info.taskId = kTaskId;
        info.taskName = u"Scan_Folder";
        std::unique_ptr<ObjectCheck> check;
        ASSERT_EQ(Engine().BeginObjectCheck(info, check), ozu::sOk);
        // The check works on a descriptor that is already open and on the status read from it, not
        // on a file that it finds by name.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat status {};
        ASSERT_EQ(::fstat(fd, &status), 0);
        std::vector<std::string> answers;
        // The callback notes how many copies exist at that moment. The count has to be 0, which
        // proves that the opener gets its answer before the backup or the removal begins.
        const CheckResult result =
            check->Check(CheckedObject{fd, path, status, 4242}, 0, c.access, [&](bool allowed) {
                answers.push_back(std::string(allowed ? "allowed" : "refused") + " while kept " +
                                  std::to_string(backup.kept.size()));
            });
        ::close(fd);
        EXPECT_EQ(result, CheckResult::Detected);
        EXPECT_EQ(answers,
                  std::vector<std::string>{std::string(c.allowed ? "allowed" : "refused") + " while kept 0"});
        EXPECT_EQ(decider.asked.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(Exists("eicar.com"), !c.removed);
        EXPECT_EQ(check->Statistic().removedObjects, c.removed ? 1 : 0);
        // The file now under the name keeps its content, and the copy with id 1 that was made of
        // the examined file is given up again.
        if (c.replaced) {
            std::string left;
            std::getline(std::ifstream(object), left);
            EXPECT_EQ(left, "another file");
            EXPECT_EQ(backup.discarded, std::vector<qel::BackupId>{1})
                << "the copy of a file not removed stays";
        }
        // The check goes before the decider and the store that are local to this round.
        check.reset();
        fs::remove(object);
        fs::remove(m_folder / "other");
    }
}

// The scanning task's own settings: its exclusion masks and its size limit decide which objects are read.
TEST_F(ScanEngineTest, TheTasksMasksAndSizeLimitLeaveObjectsUnread) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to own the signature list";
    }
    const fs::path list = m_folder / "bases" / "large.sig";
    std::ofstream(list) << "vorn-signatures 1\nTest.Large Trojware 0 c0ffee\n";
    ASSERT_EQ(::chmod(list.c_str(), 0644), 0);
    // Three bytes of pattern and two mebibytes of filling make 2097155 bytes, which is over a
    // limit of one megabyte and under a limit of three.
    Write("large.bin", std::string("\xc0\xff\xee") + std::string(2 * 1024 * 1024, 'x'));
    Write("small.bin", "\xc0\xff\xee small");
    struct Case {
        const char* name;
        bool useMasks;
        std::vector<const char*> masks;
        // Counted in megabytes; 0 stands for no limit.
        std::uint64_t sizeLimit;
        std::vector<std::string> read;  // the objects whose content was examined
    };
    const std::vector<std::string> both = {"large.bin", "small.bin"};
    // The masks apply only when their switch is on, as the third case shows. A mask such as
    // small.* matches the file name, although the engine is given the full path.
    const Case cases[] = {
        {"no limits", false, {}, 0, both},
        {"a name mask", true, {"large.*"}, 0, {"small.bin"}},
        {"the masks unused", false, {"large.*"}, 0, both},
        {"masks of names only", true, {"*.txt", "small.*"}, 0, {"large.bin"}},
        {"a size limit of one megabyte", false, {}, 1, {"small.bin"}},
        {"a size limit of three megabytes", false, {}, 3, both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qel::settings::ODSSettings settings;
        settings.scan.useExcludeMasks = c.useMasks;
        for (const char* mask : c.masks) {
            settings.scan.excludeMasks.push_back(ozu::types::string8_t(mask));
        }
        settings.scan.sizeLimit = c.sizeLimit;
        vorn_test::FakeTaskInfo tasks;
        // The settings are stored under the id that Begin gives to the run, which is how the
        // engine comes to the settings of this task. They are offered before the scan begins.
        tasks.Add(kTaskId, u"Scan_Folder", settings);
        m_locator.Offer<qel::ITaskInfoProvider>(&tasks);
        FakeDecider decider;
        decider.answer = Actions::Skip;
        m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
        ObjectScan& scan = Begin();
        Scan("large.bin");
        Scan("small.bin");
        std::vector<std::string> read;
        // Both files hold the pattern at offset 0, so each file that is read leads to one
        // question. The decider's record therefore doubles as the list of objects read, in scan
        // order.
        for (const Asked& asked : decider.asked) {
            read.push_back(fs::path(asked.objectName).filename().string());
        }
        EXPECT_EQ(read, c.read);
        // An object left out by a mask or by the limit does not count as scanned either.
        EXPECT_EQ(scan.Statistic().scannedObjects, static_cast<std::int64_t>(c.read.size()));
        // The scan has to end before the decider and the task information of this round.
        m_scan.reset();
    }
}

// The copy is read from what was scanned, whatever took its name since; when the removal fails after
// all, the copy is given up again and that is told, so that no record claims a copy that is not kept.
TEST_F(ScanEngineTest, ARemovalThatFailsGivesItsCopyUpAndSaysSo) {
    FakeDecider& decider = m_decider;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
    auto observer = std::make_shared<RecordingObserver>();
    Engine().AddObserver(observer);
    Write("eicar.com", TestFileText());
    const fs::path object = m_folder / "tree" / "eicar.com";
    // A harmless file stands ready outside the tree to take the scanned name.
    std::ofstream(m_folder / "other") << "taken over by another file";
    decider.during = [&] { fs::rename(m_folder / "other", object); };
    ObjectScan& scan = Begin();
    Scan("eicar.com");
    EXPECT_TRUE(Exists("eicar.com"));
    ASSERT_EQ(m_backup.kept.size(), 1u);
    // By the time the copy is made the name belongs to the other file, so the copy must have been
    // read from the scanned file itself.
    EXPECT_EQ(m_backup.kept[0].second, TestFileText()) << "the copy is not of the scanned object";
    EXPECT_EQ(m_backup.discarded, std::vector<qel::BackupId>{1});
    // The copy was made and then given up, so the total is back at 0.
    EXPECT_EQ(scan.Statistic().movedToBackupObjects, 0);
    EXPECT_EQ(scan.Statistic().removedObjects, 0);
    // Takes everything from the copy onwards, so the comparison below fixes the order and also
    // excludes any further report.
    const auto from = std::find(observer->calls.begin(), observer->calls.end(),
                                "action " + std::to_string(Actions::Backup) + " 0");
    ASSERT_NE(from, observer->calls.end());
    EXPECT_EQ(std::vector<std::string>(from, observer->calls.end()),
              (std::vector<std::string>{
                  "action " + std::to_string(Actions::Backup) + " 0",
                  "action " + std::to_string(Actions::Delete) + " " + std::to_string(ozu::eObjectReplaced),
                  "action " + std::to_string(Actions::RemovedFromBackup) + " 0",
                  "finished " + std::to_string(antimalware::ThreatStatus::Untreated),
                  "done eicar.com 3",
              }));
}

TEST_F(ScanEngineTest, ObserversHearOfEveryObjectAndThreat) {
    FakeDecider& decider = m_decider;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
    auto observer = std::make_shared<RecordingObserver>();
    Engine().AddObserver(observer);
    Write("clean.txt", "clean");
    Write("eicar.com", TestFileText());
    Begin();
    Scan("clean.txt");
    Scan("eicar.com");
    // The clean file ends with result 0. The infected one ends with 3 after its detection, copy,
    // removal and final state, and each object's reports are finished before the next object
    // starts.
    EXPECT_EQ(observer->calls, (std::vector<std::string>{
                                   "started clean.txt",
                                   "done clean.txt 0",
                                   "started eicar.com",
                                   "detected Anti-Malware-Test-File task 102",
                                   "action 131072 0",
                                   "action 32 0",
                                   "finished 4",
                                   "done eicar.com 3",
                               }));
    // The observer is taken out by its address; a scan begun afterwards no longer reports to it.
    m_engine->RemoveObserver(observer.get());
    observer->calls.clear();
    Write("clean.txt", "clean");
    Begin();
    Scan("clean.txt");
    EXPECT_TRUE(observer->calls.empty());
}

// A receiver of the engine's per-object messages on a legacy root: one line a message, with the object's
// file name and the record's status; it checks the task id and the reopen data of each message's context.
class MessageLog {
public:
    // Creates a receiver below the root, gives it the callback and this log as its client,
    // finishes its creation and then registers it for five classes of messages.
    MessageLog(vantor::obj_handle_t root, ozu::IServiceLocator* serializers)
        : m_root(root), m_serializers(serializers) {
        EXPECT_EQ(root->CreateChildObject(&m_receiver, vantor::KIND_MSG_RECEIVER), 0);
        EXPECT_EQ(m_receiver->SetPointerProperty(vantor::PROP_RECEIVE_PROCEDURE,
                                                 reinterpret_cast<void*>(&MessageLog::Receive)),
                  0);
        // The callback is static, so it gets back to this log through the property; the log has to
        // stay where it is as long as the receiver exists.
        EXPECT_EQ(m_receiver->SetPointerProperty(vantor::PROP_RECEIVE_CLIENT_ID, this), 0);
        EXPECT_EQ(m_receiver->FinishCreation(), 0);
        for (const std::uint32_t msgClass :
             {vantor::msg::kScanObject, vantor::msg::kScanDone, vantor::msg::kObjectStatus,
              vantor::msg::kProcessing, vantor::msg::kScanRun}) {
            EXPECT_EQ(m_receiver->RegisterMessageHandler(msgClass, 0, root, 0, 0, 0, 0), 0);
        }
    }
    ~MessageLog() { (void)m_receiver->Close(); }

    std::vector<std::string> lines;
    // The value 0 means that no message has come yet; the first message sets the id that all later
    // ones have to repeat.
    std::uint64_t runId = 0;

private:
    // Called for each message. It checks the fields that every record has, handles the end of the
    // run on its own, and for an object also checks the reopen data before it adds a line.
    static vantor::obj_result_t Receive(vantor::obj_handle_t receiver, std::uint32_t msgClass,
                                        std::uint32_t msgId, vantor::obj_handle_t,
                                        vantor::obj_handle_t context, vantor::obj_handle_t, void* data,
                                        std::uint32_t*) {
        auto* log = static_cast<MessageLog*>(receiver->GetPointerProperty(vantor::PROP_RECEIVE_CLIENT_ID));
        // The untyped pointer refers to the base record, so it is cast to that first and then to
        // the derived type.
        const auto* run =
            static_cast<const vantor::ScannedObjectInfo*>(static_cast<vantor::EngineRecord*>(data));
        EXPECT_EQ(run->taskId, kTaskId);
        EXPECT_NE(run->runId, 0u);
        if (log->runId == 0) {
            log->runId = run->runId;
        }
        EXPECT_EQ(run->runId, log->runId) << "every message of a run names it";
        // The end of a run concerns no object, so the function returns before it reads the
        // object's fields.
        if (msgClass == vantor::msg::kScanRun) {
            EXPECT_EQ(msgId, vantor::msg::kRunDone);
            log->lines.push_back("run done");
            return 0;
        }
        const auto* record =
            static_cast<const vantor::DetectedObjectInfo*>(static_cast<vantor::EngineRecord*>(data));
        // Confirms the record's real type before its name and status are relied on.
        EXPECT_TRUE(record->IsBasedOn(vantor::DetectedObjectInfo::type_id));
        std::string path;  // the test's paths are ASCII
        for (std::size_t i = 0; i < record->nameLength; ++i) {
            path += static_cast<char>(record->name[i]);
        }
        // The context's IO tells the object's path, and no other mount namespace.
        auto* io = static_cast<ozu::IObject*>(context->GetPointerProperty(vantor::PROP_SCAN_OBJECT_IO));
        ozu::objptr_t<vantor::IObjectReopenData> reopen;
        EXPECT_EQ(ozu::query_interface_cast(io, reopen.Ref()), ozu::sOk);
        ozu::types::blob_t blob;
        EXPECT_EQ(reopen->GetObjectReopenData(blob), ozu::sOk);
        threats_disinfect::ReopenData reopened;
        // The reopen data comes as a serialized blob and is decoded with a serializer from the
        // locator, which is why the log is given one.
        EXPECT_EQ(
            qel::tools::AnyFromBlob(log->m_serializers, blob,
                                    {&reopened, &ozu::meta::MetaInfoOf<threats_disinfect::ReopenData>()}),
            ozu::sOk);
        EXPECT_EQ(std::string(reopened.path.view()), path);
        EXPECT_FALSE(reopened.ns);
        std::string line =
            std::to_string(msgClass) + "/" + std::to_string(msgId) + " " + fs::path(path).filename().string();
        // Only these two classes have their status code added to the line; started and done lines
        // end with the file name.
        if (msgClass == vantor::msg::kObjectStatus || msgClass == vantor::msg::kProcessing) {
            line += " " + std::to_string(record->statusCode);
        }
        log->lines.push_back(line);
        return 0;
    }

    vantor::obj_handle_t m_root;
    ozu::IServiceLocator* m_serializers;
    vantor::obj_handle_t m_receiver = nullptr;
};

TEST_F(ScanEngineTest, ReceiversOnTheLegacyRootHearHowEachObjectWasProcessed) {
    ozu::objptr_t<ozu::IBinarySerializer> serializer;
    ASSERT_EQ(CreateBinarySerializer(serializer.Ref()), ozu::sOk);
    // Needed on both sides: the engine writes the reopen data of each object and the log reads it
    // back.
    m_locator.Offer<ozu::IBinarySerializer>(serializer.get());
    ozu::objptr_t<LegacyRoot> legacy(new ozu::Object<LegacyRoot, ozu::SimpleObjectFactory>(), false);
    m_locator.Offer<vantor::ILegacyRoot>(legacy.get());
    FakeMatch& match = m_match;
    match.excludes = [](const std::u16string& path, const std::u16string&) {
        return path.ends_with(u"/excluded.txt");
    };
    m_locator.Offer<exclude::IFileMatch>(&match);
    // The receiver is set up before the scan begins, so that it hears the run from its first
    // object.
    MessageLog log(legacy->GetRootObject(), &m_locator);
    Write("clean.txt", "clean");
    Write("eicar.com", TestFileText());
    Write("empty", "");
    Write("excluded.txt", "clean");
    // A pipe has no content to examine; together with the empty file, the excluded file and the
    // folder it covers the objects that are not processed normally.
    ASSERT_EQ(::mkfifo((m_folder / "tree/pipe").c_str(), 0600), 0);
    fs::create_directory(m_folder / "tree/folder");
    ObjectScan& scan = Begin();
    Scan("clean.txt");
    Scan("eicar.com");
    Scan("empty");
    Scan("excluded.txt");
    {
        // Built by hand because the fixture's Scan does not state the object's kind, and a pipe
        // has to be given as Special.
        const std::string path = (m_folder / "tree/pipe").string();
        struct stat info {};
        ASSERT_EQ(::fstatat(m_directory, "pipe", &info, 0), 0);
        scan.Scan(ScannedObject{m_directory, "pipe", path, info.st_ino, info.st_dev, ObjectKind::Special});
    }
    Scan("folder");  // not a file that can be read
    // Finish sends the end of the run, so ending the scan afterwards must not send it again.
    scan.Finish();
    // Copied by value because the scan that owns the statistic is destroyed on the next line.
    const qel::ScanTaskStatistic counted = scan.Statistic();
    m_scan.reset();  // the run's end was told already
    const std::string started = std::to_string(vantor::msg::kScanObject) + "/0 ";
    const std::string done = std::to_string(vantor::msg::kScanDone) + "/1 ";
    const std::string notProcessed = std::to_string(vantor::msg::kObjectStatus) + "/17 ";
    // A processed object gives a started and a done line, even the infected one, for which no
    // decider is offered. An unprocessed object gives one line with the reason: 1 for the empty
    // file, 7 for the excluded one and 2 for the pipe. The folder gives a processing message with
    // 15.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             started + "clean.txt",
                             done + "clean.txt",
                             started + "eicar.com",
                             done + "eicar.com",
                             notProcessed + "empty 1",
                             notProcessed + "excluded.txt 7",
                             notProcessed + "pipe 2",
                             std::to_string(vantor::msg::kProcessing) + "/18 folder 15",
                             "run done",
                         }));
    // Only the clean and the infected file were read; the folder is the one scan error.
    EXPECT_EQ(counted.scannedObjects, 2);
    EXPECT_EQ(counted.scanErrors, 1);
}

// True when another process sees a lock of this process on the file.
bool LockSeenFromOutside(const std::string& path) {
    // F_GETLK does not report locks of the asking process, so a child has to ask. It does not
    // inherit the parent's record locks, so they appear to it as foreign ones.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        struct flock lock {};
        // Asks whether a write lock on the whole file would be possible; a length of 0 reaches to
        // the end of the file. If a lock stands in the way, the kernel overwrites the type with
        // that lock's.
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child exits with 0 when it has seen a lock; a failed open or query counts as none.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ScanEngineTest, FilesThisProcessHoldsOpenAreNeverOpenedSoTheirLocksStay) {
    const std::string path = Write("events.db", TestFileText());
    const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A POSIX record lock is lost as soon as the process closes any descriptor of the file, not
    // just the one that set the lock. That is why the engine must not open this file at all.
    ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
    // Makes sure that the lock is visible to begin with, or the check after the scan would prove
    // nothing.
    ASSERT_TRUE(LockSeenFromOutside(path));

    FakeDecider& decider = m_decider;
    m_locator.Offer<threats_disinfect::IAskTreatAction>(&decider);
    ObjectScan& scan = Begin();
    Scan("events.db");

    EXPECT_TRUE(LockSeenFromOutside(path)) << "the scan closed a descriptor of the locked file";
    EXPECT_TRUE(Exists("events.db"));
    // The file has infected content and the decider would answer Delete, yet it is neither read
    // nor removed.
    EXPECT_EQ(scan.Statistic().scannedObjects, 0);
    ::close(held);
}

TEST_F(ScanEngineTest, TheEnginesOwnMatcherKeepsItsListAndMatchesPathsAndVerdicts) {
    ScanEngine& engine = Engine();
    exclude::detect_vec rules;
    // One rule has a path mask and the other a verdict mask, so each can be seen to work without
    // the other.
    rules.push_back({u"/data/*", u""});
    rules.push_back({u"", u"Test.*"});
    ASSERT_EQ(engine.SetExcludeList(rules), ozu::sOk);
    exclude::detect_vec kept;
    ASSERT_EQ(engine.GetExcludeList(kept), ozu::sOk);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].object, u"/data/*");
    EXPECT_EQ(kept[1].verdict, u"Test.*");

    struct Case {
        const char16_t* path;
        const char16_t* verdict;
        bool excluded;
    };
    // The star also covers further folders, as /data/a/b shows. A path outside the first mask is
    // excluded only when a verdict is given and fits the second.
    const Case cases[] = {
        {u"/data/a/b", nullptr, true},
        {u"/other/a", nullptr, false},
        {u"/other/a", u"Test.Sample", true},
        {u"/other/a", u"Real.Threat", false},
    };
    for (const Case& c : cases) {
        const std::u16string path(c.path);
        exclude::match_params_t params;
        params.path = path.c_str();
        params.pathLength = path.size();
        params.verdict = c.verdict;
        // Starts at a value that counts as excluded, so the cases that expect false fail if the
        // engine does not write its answer.
        ozu::bool_t excluded = 2;
        ASSERT_EQ(engine.MatchExclude(params, excluded), ozu::sOk);
        EXPECT_EQ(excluded != 0, c.excluded) << std::string(path.begin(), path.end());
    }
}

TEST(AddScanEngineTest, RegistersTheEngineWithItsThreatsManagerAndAContainerFactoryThatRefuses) {
    ozu::objptr_t<RootLocator> root;
    ASSERT_EQ(CreateRootLocator(root.Ref()), ozu::sOk);
    ASSERT_EQ(AddScanEngine(*root, root.get()), ozu::sOk);
    ozu::objptr_t<qel::IQelSafeScanControl> safeScan;
    ozu::objptr_t<threats::IManager> threats;
    ozu::objptr_t<qel::IQelThreatsInfoProvider> current;
    ozu::objptr_t<qel::IQelScanContainerFactory> containers;
    ASSERT_EQ(ozu::GetInterface(root, safeScan.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::GetInterface(root, threats.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::GetInterface(root, current.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::GetInterface(root, containers.Ref()), ozu::sOk);
    // An address that is not null and is not dereferenced; it only shows whether the refused call
    // has touched the output.
    qel::IQelTask* task = reinterpret_cast<qel::IQelTask*>(0x1);
    // The factory can be looked up like any other service, but creating a container scan is
    // refused with a code that names the platform as the reason.
    EXPECT_EQ(containers->CreateScanContainerTask("nginx:latest", &task, {}), qel::eRefusedByPlatform);
    EXPECT_EQ(task, reinterpret_cast<qel::IQelTask*>(0x1));
    // Takes the registered services out while the root itself is still held here.
    root->Clear();
}

}  // namespace
}  // namespace platform::scanner
