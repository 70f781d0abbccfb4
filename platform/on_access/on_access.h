#pragma once
// The on-access scan: while its task runs, one fanotify group of class content holds open and exec
// permission marks on the mounts of the task's scope, and every open of a regular file there waits for
// the group's answer. Reader threads take the events; the service's own opens, those of files whose
// clean verdict is cached and all of them when the queue is full are answered at once; the others are
// queued for scanning threads, each with a check of the scanning engine (object_check.h), which reads
// the event's descriptor only. A clean file gets a kernel ignore mark, which the kernel drops at its next
// modification, so that its later opens never leave the kernel; the marks are flushed every
// markLifetime, which bounds how long a file changed through a shared mapping (no modification event)
// stays unscanned. Every event is answered within its bound (the task's TimeLimit, else defaultBound):
// an event not answered by then is allowed and counted as skipped, as are those refused by a full queue.
// When the signature lists change, the checks begin again with them and the clean verdicts are dropped.
// Closing the group, at Stop, Suspend, a settings change (a new group is made first), or the end of the
// process whatever its cause, releases every opener still waiting.
//
// No descriptor the service's table holds is closed for an event of a file the service may lock: the
// readers keep the events' descriptors in a table of their own (separate_table.h) and answer there the
// service's own opens, those of files in the product's data (its databases) and those of files the
// service holds a POSIX lock on; only the others reach the scanning threads, with a copy. The folders
// of the product's data that hold the service's open files raise no event at all.
//
// Any thread may call it; the task manager orders Start, Stop, Suspend and Resume. REQUIRES: the locator
// answers the scanning engine (scanner::IScanEngine) and outlives the component.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "install/install_paths.h"
#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "platform/scanner/signatures.h"
#include "platform/task_manager/task_types.h"

namespace platform::on_access {

struct Options {
    unsigned readers = 4;
    unsigned scanners = 4;
    std::size_t queueLimit = 1024;
    std::chrono::milliseconds defaultBound{std::chrono::seconds(30)};
    std::chrono::milliseconds markLifetime{std::chrono::seconds(60)};
    std::size_t cacheLimit = 1 << 16;  // clean verdicts kept in the process
    // Never scanned: the product's own data, its backup storage among it.
    std::vector<std::string> skippedTrees{qel::install::kDataDir};
    // The product's programs, whose opens are never held: those installed below these folders.
    std::vector<std::string> productTrees{qel::install::kProductDir, qel::install::kDataDir};
    std::string mountInfo = "/proc/self/mountinfo";
    // The folder of this process's descriptors: the files open there never raise an event.
    std::string ownDescriptors = "/proc/self/fd";
    // The scanning engine's signature lists: when they change, files are scanned anew.
    std::string basesFolder = scanner::kDefaultBasesFolder.c_str();
    // Whether the product is set to intercept with fanotify (General.UseFanotify); null: the start-up
    // data of the locator says.
    std::optional<bool> useFanotify;
};

class Group;
struct Shared;

class OnAccessProtection : public ozu::object::Ifaces<task_manager::IResidentEngine> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    OnAccessProtection(ozu::IServiceLocator* locator, Options options);
    ~OnAccessProtection();

    result_t Start(const task_manager::ResidentTask& task, const ozu::any_struct_t& settings) override;
    result_t Apply(const ozu::any_struct_t& settings) override;
    result_t Suspend() override;
    result_t Resume() override;
    void Stop() override;
    qel::ScanTaskStatistic Statistic() const override;
    // 1 when fanotify can be used, 6 when the product is set to intercept without it (it has no kernel
    // module), 5 when fanotify refused the last group.
    std::uint32_t Availability() const override;
    bool Protecting() const override;

private:
    bool UseFanotify() const;
    // A new group for the task with these settings, in place of the one running, which goes to previous
    // for the caller to close without the lock. Called with m_mutex held.
    result_t Open(const ozu::any_struct_t& settings, std::unique_ptr<Group>& previous);
    std::unique_ptr<Group> Close();

    ozu::IServiceLocator* m_locator;
    const Options m_options;
    const std::shared_ptr<Shared> m_shared;
    mutable std::mutex m_mutex;
    task_manager::ResidentTask m_task;
    ozu::any_struct_t m_settings;
    std::unique_ptr<Group> m_group;
    std::atomic<int> m_initError{0};
};

// Creates the component over locator and registers it in root as the engine of the resident kind
// "OAS".
result_t AddOnAccess(RootLocator& root, ozu::IServiceLocator* locator, Options options = {});

}  // namespace platform::on_access
