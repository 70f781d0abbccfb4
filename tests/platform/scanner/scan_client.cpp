// A small client of the service's task manager over the control socket, for the end-to-end scan tests
// until the control tool can create tasks. It must run from the control tool's path (the tests bind it
// there) to be admitted.
//
//   scan_client create <task> <folder> <first action> <second action> [<excluded threat mask>]
//   scan_client run <task> [<file>...]
//       starts the task, waits until it has stopped and prints its statistic, and how often each file
//       was opened meanwhile
//
//   scan_client backup-query
//       prints "id=<id> size=<bytes> detect=<name> file=<path>" for each object of the backup storage
//   scan_client backup-restore <id> [<path>]
//   scan_client backup-remove-all
//       print "result=0x<code>" of the backup manager's Restore or Remove
//   scan_client threats
//       prints "threat <path> <state>" for each current threat
//   scan_client scan-file <path>
//       orders a one-off scan of the path with the default settings, runs it to its end and prints its
//       statistic; "result=0x<code>" when the scan is refused
//
// Actions are the settings' numbers (0 disinfect, 1 remove, 2 recommended, 3 skip). A mask switches the
// exclusion of threats by name on. Exit 0 on success, 1 on a refused call, 2 when the client cannot start.

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ozu/object/object.h"
#include "ozu/text/convert.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "platform/transport/transport.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/settings_meta_info.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/transport/transport_interfaces.h"
#include "remote/remote_interfaces/backup_interfaces.h"
#include "remote/remote_interfaces/carried_interfaces.h"
#include "remote/remote_interfaces/scan_interfaces.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"
#include "remote/remote_interfaces/threat_interfaces.h"

namespace {

using ozu::objptr_t;

constexpr char kSocket[] = "/var/run/bl4control";

// Widens each byte to one UTF-16 unit without decoding, so the text has to be ASCII.
ozu::types::string16_t Utf16(const char* text) {
    const std::string narrow(text);
    return ozu::types::string16_t(std::u16string(narrow.begin(), narrow.end()).c_str());
}

// Takes the arguments after the command: task name, folder, two actions and an optional mask.
// Returns 2 when fewer than four are given and 1 when the task manager refuses the task.
int Create(ozu::IServiceLocator* local, qel::IQelTaskManager& tasks, char** args, int count) {
    if (count < 4) {
        return 2;
    }
    qel::settings::ODSSettings settings;
    qel::settings::ScanArea area;
    area.path = ozu::types::string8_t(args[1]);
    settings.scope.areas.push_back(area);
    // atoi turns text that is not a number into 0, which is the disinfect action.
    settings.scan.firstAction = static_cast<qel::types::Action::Type>(std::atoi(args[2]));
    settings.scan.secondAction = static_cast<qel::types::Action::Type>(std::atoi(args[3]));
    if (count > 4) {
        settings.scan.useExcludeThreats = true;
        settings.scan.excludeThreats.push_back(ozu::types::string8_t(args[4]));
    }
    qel::core::TaskInfo info;
    info.taskName = Utf16(args[0]);
    info.taskType = u"ODS";
    // The settings travel as a typed any struct, made with the client's own locator, where main
    // has registered the settings' meta information.
    info.settings = qel::tools::MakeAnyStruct(local, settings);
    qel::SettingsValidationResult validation;
    const result_t result = tasks.CreateTask(info, validation, {});
    if (OZU_FAILED(result)) {
        std::fprintf(stderr, "CreateTask: 0x%08x\n", static_cast<unsigned>(result));
        return 1;
    }
    return 0;
}

void PrintStatistic(const qel::ScanTaskStatistic& statistic) {
    // The casts fix the argument type to what %lld expects, whatever integer type the statistic
    // uses.
    std::printf(
        "scanned=%lld detected=%lld removed=%lld skipped=%lld errors=%lld\n",
        static_cast<long long>(statistic.scannedObjects), static_cast<long long>(statistic.detectedObjects),
        static_cast<long long>(statistic.removedObjects), static_cast<long long>(statistic.skippedObjects),
        static_cast<long long>(statistic.scanErrors));
}

// Whether a one-off scan task has run and stopped; the task manager lists it by its own name.
bool OneOffScanStopped(qel::IQelTaskManager& tasks) {
    ozu::types::vector_t<qel::core::TaskInfo> list;
    // A failed listing counts as not stopped yet, so the caller goes on polling until its
    // deadline.
    if (OZU_FAILED(tasks.GetTaskList(list, {}))) {
        return false;
    }
    for (const qel::core::TaskInfo& info : list) {
        // A task with runtime id 0 has not run, so a Stopped state alone would be no proof that
        // the scan is over.
        if (std::u16string_view(info.taskName.c_str()).starts_with(u"Scan_File_") &&
            info.runtimeTaskId != 0 && info.taskState == qel::types::TaskState::Stopped) {
            return true;
        }
    }
    return false;
}

int ScanFile(ozu::IServiceLocator* remote, qel::IQelTaskManager& tasks, const char* path) {
    objptr_t<qel::IQelScanFileFactory> factory;
    objptr_t<qel::IQelTask> task;
    // Each step runs only when the one before succeeded, so result ends up holding the first
    // failure and is printed once below.
    result_t result = ozu::GetInterface(remote, factory.Ref());
    if (OZU_SUCCEEDED(result)) {
        result = factory->CreateScanFile({}, {ozu::types::string8_t(path)}, {}, task.Ref(), {});
    }
    if (OZU_SUCCEEDED(result)) {
        result = task->Start();
    }
    if (OZU_FAILED(result)) {
        std::printf("result=0x%08x\n", static_cast<unsigned>(result));
        return 1;
    }
    // The steady clock is used because a change of the system time must not shorten or stretch the
    // 120 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!OneOffScanStopped(tasks)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the scan did not stop\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ozu::any_struct_t holder;
    // The statistic is asked of the task object itself, not of the task manager by name. The cast
    // gives null when the holder has another type, which is treated like a failed call.
    if (OZU_FAILED(task->GetStatistics(holder)) ||
        ozu::anydescrptr_cast<qel::ScanTaskStatistic>(holder) == nullptr) {
        return 1;
    }
    PrintStatistic(*ozu::anydescrptr_cast<qel::ScanTaskStatistic>(holder));
    return 0;
}

// Sets the watches, starts the task, waits for the new run to stop and then counts the queued open
// events. Returns 2 when a file cannot be watched and 1 when a call fails or the wait runs out.
int Run(qel::IQelTaskManager& tasks, const char* name, char** watched, int count) {
    // Non-blocking, so that the read loop further down ends once the queue is empty instead of
    // waiting for more events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::vector<int> watches;
    for (int i = 0; i < count; ++i) {
        // Watching begins before the task starts, so that its first opens are counted too.
        watches.push_back(::inotify_add_watch(watch, watched[i], IN_OPEN));
        if (watches.back() < 0) {
            std::perror(watched[i]);
            return 2;
        }
    }
    const ozu::types::string16_t task = Utf16(name);
    qel::core::TaskInfo before;
    // Keeps the runtime id from before the start. The task may already be Stopped from an earlier
    // run, and the state alone would end the wait at once.
    if (OZU_FAILED(tasks.GetTaskInfo(task, before, {}))) {
        return 1;
    }
    if (const result_t started = tasks.StartTask(task, {}); OZU_FAILED(started)) {
        std::fprintf(stderr, "StartTask: 0x%08x\n", static_cast<unsigned>(started));
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        qel::core::TaskInfo info;
        if (OZU_FAILED(tasks.GetTaskInfo(task, info, {}))) {
            return 1;
        }
        // Both conditions are needed: a new runtime id shows that this run has begun, and Stopped
        // shows that it has ended.
        if (info.runtimeTaskId != before.runtimeTaskId && info.taskState == qel::types::TaskState::Stopped) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the task did not stop\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Owns the statistic that the pointer below refers to, so it has to live until the printing is
    // done.
    ozu::any_struct_t holder;
    if (OZU_FAILED(tasks.GetStatistic(task, holder, {}))) {
        return 1;
    }
    const auto* statistic = ozu::anydescrptr_cast<qel::ScanTaskStatistic>(holder);
    if (statistic == nullptr) {
        return 1;
    }
    std::vector<int> opened(watches.size(), 0);
    // Aligned for inotify_event because the events are read in place from the buffer.
    alignas(inotify_event) char buffer[4096];
    // With an empty queue read returns -1, and the loop ends.
    for (ssize_t length; (length = ::read(watch, buffer, sizeof(buffer))) > 0;) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The search does not stop at the first hit: inotify gives one descriptor for the same
            // file added twice, and then both entries have to count.
            for (std::size_t i = 0; i < watches.size(); ++i) {
                opened[i] += watches[i] == event->wd ? 1 : 0;
            }
            // Events vary in size. The header is followed by len bytes of name, which is 0 for a
            // watched plain file, so the step is then just the header.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    for (std::size_t i = 0; i < watches.size(); ++i) {
        std::printf("opened %s: %d\n", watched[i], opened[i]);
    }
    PrintStatistic(*statistic);
    return 0;
}

// Carries out one of the backup commands with the remote backup manager. Each command that reaches
// a call prints its result code last, after any objects that a query returned.
int Backup(ozu::IServiceLocator* remote, const std::string& command, char** args, int count) {
    objptr_t<qel::IQelBackupManager> backup;
    if (const result_t fetched = ozu::GetInterface(remote, backup.Ref()); OZU_FAILED(fetched)) {
        std::printf("result=0x%08x\n", static_cast<unsigned>(fetched));
        return 1;
    }
    result_t result = ozu::sOk;
    if (command == "backup-query") {
        // The filter is empty, so the query is not narrowed. Names are printed in UTF-8 and the id
        // in decimal, the form in which backup-restore reads it.
        qel::BackupItems items;
        result = backup->Query({}, items);
        for (const qel::BackupItem& item : items) {
            std::printf(
                "id=%llu size=%llu detect=%s file=%s\n", static_cast<unsigned long long>(item.objectId),
                static_cast<unsigned long long>(item.fileSize), std::string(item.detectName.view()).c_str(),
                ozu::text::Utf16ToUtf8<std::string>(item.fileName).c_str());
        }
    } else if (command == "backup-restore" && count >= 1) {
        // The id is read as decimal. Without a second argument an empty path is passed.
        result =
            backup->Restore(std::strtoull(args[0], nullptr, 10), count > 1 ? Utf16(args[1]) : qel::Path());
    } else if (command == "backup-remove-all") {
        result = backup->Remove({});
    } else {
        // An unknown backup command, or a restore without an id, ends here with no result line.
        return 2;
    }
    std::printf("result=0x%08x\n", static_cast<unsigned>(result));
    return OZU_SUCCEEDED(result) ? 0 : 1;
}

int Threats(ozu::IServiceLocator* remote) {
    objptr_t<qel::IQelThreatsInfoProvider> provider;
    qel::ThreatsInfo threats;
    // The provider is used only when it was found; either failure exits with 1 and prints nothing.
    if (OZU_FAILED(ozu::GetInterface(remote, provider.Ref())) ||
        OZU_FAILED(provider->GetCurrentThreatsInfo(threats))) {
        return 1;
    }
    for (const qel::ThreatsInfoEntry& threat : threats) {
        std::printf("threat %s %s\n", ozu::text::Utf16ToUtf8<std::string>(threat.path).c_str(),
                    ozu::text::Utf16ToUtf8<std::string>(threat.state).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    objptr_t<platform::RootLocator> root;
    objptr_t<ozu::IAllocator> allocator;
    objptr_t<ozu::IBinarySerializer> serializer;
    // The locator has to exist before anything can be registered in it. The chain stops at the
    // first failure, so later steps can count on the earlier services.
    if (OZU_FAILED(platform::CreateRootLocator(root.Ref())) ||
        OZU_FAILED(platform::CreateHeapAllocator(allocator.Ref())) || OZU_FAILED(root->Register(allocator)) ||
        OZU_FAILED(platform::CreateBinarySerializer(serializer.Ref())) ||
        OZU_FAILED(root->Register(serializer)) || OZU_FAILED(platform::AddMetaInfoServices(*root)) ||
        OZU_FAILED(platform::transport::AddTransportServices(*root)) ||
        OZU_FAILED(qel::remote::CarryInterfaces(root.get())) ||
        OZU_FAILED(qel::settings::RegisterSettingsMetaInfo(root.get())) ||
        OZU_FAILED(qel::settings::RegisterSettingsRecordsMetaInfo(root.get()))) {
        return 2;
    }
    {
        // The statistic's type is registered separately from the settings; Run and ScanFile
        // receive it inside an any struct and cast it back to this type.
        objptr_t<ozu::IMetaInfoProvider> provider;
        if (OZU_FAILED(ozu::GetInterface(root, provider.Ref())) ||
            OZU_FAILED(provider->RegisterMetaInfo(&ozu::meta::MetaInfoOf<qel::ScanTaskStatistic>()))) {
            return 2;
        }
    }
    objptr_t<ozu::remoting::ITransportComponent> component;
    // Fetched now because it is needed at the very end to deactivate the transport.
    objptr_t<ozu::remoting::ITransportActivation> activation;
    objptr_t<ozu::remoting::IORPCConnectionFactory> factory;
    if (OZU_FAILED(ozu::GetInterface(root, component.Ref())) ||
        OZU_FAILED(ozu::query_interface_cast(component, activation.Ref())) ||
        OZU_FAILED(ozu::GetInterface(root, factory.Ref()))) {
        return 2;
    }
    // Stays 2, the code for a client that cannot start, unless a command runs and sets its own.
    int status = 2;
    {
        // The inner block ends the lifetime of the connection and its proxies before the transport
        // is deactivated.
        ozu::remoting::ConnectionSettings settings;
        settings.address = ozu::types::string8_t(kSocket);
        objptr_t<ozu::IORPCConnection> connection;
        objptr_t<ozu::IServiceLocator> remote;
        objptr_t<qel::IQelTaskManager> tasks;
        const std::string command = argv[1];
        // This condition also does the connecting. For a command without the backup prefix it
        // turns false after remote has been set, which is why the next branches test remote
        // instead of connecting again.
        if (OZU_SUCCEEDED(factory->CreateRemoteRpc(utils::MakeAnyptr(settings), connection.Ref())) &&
            OZU_SUCCEEDED(connection->GetServiceLocator(remote.Ref())) && command.starts_with("backup-")) {
            status = Backup(remote.get(), command, argv + 2, argc - 2);
        } else if (remote && command == "threats") {
            status = Threats(remote.get());
        } else if (remote && OZU_SUCCEEDED(ozu::GetInterface(remote, tasks.Ref()))) {
            // The arguments are passed on without program name and command: create with a name, a
            // folder and two actions has argc 6 and gives a count of 4.
            status = command == "create"                   ? Create(root.get(), *tasks, argv + 2, argc - 2)
                     : command == "run" && argc >= 3       ? Run(*tasks, argv[2], argv + 3, argc - 3)
                     : command == "scan-file" && argc == 3 ? ScanFile(remote.get(), *tasks, argv[2])
                                                           : 2;
        } else {
            // Reached both when the connection failed and when the connected service offers no
            // task manager.
            std::fprintf(stderr, "cannot reach the task manager on %s\n", kSocket);
        }
        // The proxies go before the connection they call through is closed.
        tasks.reset();
        remote.reset();
        if (connection) {
            connection->Close();
        }
    }
    // The connection and the proxies are gone by now, so nothing uses the transport any more.
    activation->Deactivate();
    return status;
}
