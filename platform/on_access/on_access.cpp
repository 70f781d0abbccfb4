#include "platform/on_access/on_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <unordered_map>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "platform/info_caches/info_caches.h"
#include "platform/kernel_interceptor/kernel_interceptor.h"
#include "platform/on_access/access_rules.h"
#include "platform/on_access/separate_table.h"
#include "platform/scanner/object_check.h"
#include "platform/scanner/scan_engine.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/loader/startup_data.h"

namespace platform::on_access {
namespace {

using Clock = std::chrono::steady_clock;
using scanner::CheckResult;
using scanner::DetectionAccess;

constexpr std::uint64_t kMasks = FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM;
// After a burst of events one reader keeps reading this long before it sleeps: an opener then need not
// wait for a reader to wake up.
// The platform's name of the on-access scanning task, as the product's matcher knows it.
constexpr char16_t kPlatformTaskName[] = u"oas";
constexpr std::uint32_t kAvailable = 1;
constexpr std::uint32_t kInterceptorConfigureError = 5;
constexpr std::uint32_t kInterceptorDriverError = 6;

std::string ReadLink(const char* link, bool& tooLong) {
    thread_local char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    tooLong = length < 0 ? errno == ENAMETOOLONG : static_cast<std::size_t>(length) >= sizeof target;
    return length < 0 || tooLong ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FileKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.inode) * 31 + key.device);
    }
};

struct Version {
    timespec ctime;
    off_t size;
    bool operator==(const Version& other) const noexcept {
        return ctime.tv_sec == other.ctime.tv_sec && ctime.tv_nsec == other.ctime.tv_nsec &&
               size == other.size;
    }
};

Version VersionOf(const struct stat& status) {
    return {status.st_ctim, status.st_size};
}

}  // namespace

// What outlives one group: the clean verdicts, the counters of the task's run.
struct Shared {
    // Raised when the signature lists change: the checks begin again with the new lists and the clean
    // verdicts of the old ones are dropped.
    std::atomic<std::uint64_t> basesGeneration{0};
    std::mutex cacheMutex;
    std::unordered_map<FileKey, Version, FileKeyHash> clean;
    std::atomic<std::int64_t> skipped{0};  // allowed unscanned: a full queue or a bound that ran out
    std::mutex statisticMutex;
    qel::ScanTaskStatistic finished;  // of the groups closed since the task's start

    bool IsClean(const struct stat& status) {
        std::lock_guard lock(cacheMutex);
        const auto found = clean.find({status.st_dev, status.st_ino});
        return found != clean.end() && found->second == VersionOf(status);
    }
    void Remember(const struct stat& status, std::size_t limit) {
        std::lock_guard lock(cacheMutex);
        if (clean.size() >= limit) {
            clean.clear();
        }
        clean[{status.st_dev, status.st_ino}] = VersionOf(status);
    }
    void Forget(const struct stat& status) {
        std::lock_guard lock(cacheMutex);
        clean.erase({status.st_dev, status.st_ino});
    }
    void ForgetAll() {
        std::lock_guard lock(cacheMutex);
        clean.clear();
    }
};

namespace {

void Add(qel::ScanTaskStatistic& to, const qel::ScanTaskStatistic& from) {
    to.scannedObjects += from.scannedObjects;
    to.detectedObjects += from.detectedObjects;
    to.infectedAndOtherObjects += from.infectedAndOtherObjects;
    to.disinfectedObjects += from.disinfectedObjects;
    to.movedToBackupObjects += from.movedToBackupObjects;
    to.removedObjects += from.removedObjects;
    to.notDisinfectedObjects += from.notDisinfectedObjects;
    to.scanErrors += from.scanErrors;
    to.passwordProtectedObjects += from.passwordProtectedObjects;
    to.skippedObjects += from.skippedObjects;
}

}  // namespace

// One fanotify group with its threads; closing it answers what it still holds.
//
// The readers live in a descriptor table of their own (separate_table.h): the descriptors of the
// events are theirs, and those they answer at once (the service's own opens, empty files, files known
// clean) are closed there, never in the service's table, where closing one would drop the service's
// POSIX locks on the file (its databases). An event to scan goes to the scanning threads with a copy of
// its descriptor in the service's table, never for a file the service holds a lock on; the readers
// close their own once the scan is over. The readers call nothing that may open a descriptor of the
// service's (no trace line): what they meet is counted, and the watchdog tells it.
class Group {
public:
    struct Config {
        AccessRules rules;
        std::uint64_t sizeLimit = 0;  // bytes; 0: none
        Clock::duration bound;
        scanner::ScanRunInfo run;
        bool afterModification = true;  // files closed after a write are scanned then, not only at open
    };

    Group(ozu::IServiceLocator* locator, const Options& options, std::shared_ptr<Shared> shared,
          Config config)
        : m_locator(locator), m_options(options), m_shared(std::move(shared)), m_config(std::move(config)) {
        (void)ozu::GetInterface(m_locator, m_tracer.Ref());
        (void)ozu::GetInterface(m_locator, m_accessingUsers.Ref());
    }

    // The readers go last: until the other threads have ended, they answer the opens those make.
    ~Group() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_tick.notify_all();
        m_channel.Close();
        for (std::thread& thread : m_workers) {
            thread.join();
        }
        Kick(m_wake);
        m_readers.Join();
        std::lock_guard lock(m_mutex);
        for (const auto& [fd, deadline] : m_pending) {
            Write(fd, FAN_ALLOW);
        }
    }

    // Opens the group, starts its threads, then marks the mounts: the service's own opens (the checks
    // read the signature lists) are answered from the first mark on. The failure with nothing running.
    result_t Open(int& initError) {
        m_fan = UniqueFd(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK,
                                         O_RDONLY | O_LARGEFILE | O_CLOEXEC));
        if (m_fan.Get() < 0) {
            initError = errno;
            const result_t result = ozu::ResultFromErrno(errno);
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), "fanotify_init(FAN_CLASS_CONTENT, O_RDONLY)", result,
                                    "Cannot open the file interception");
            return result;
        }
        initError = 0;
        m_wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        m_finishedKick = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        m_ready = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
        if (m_wake.Get() < 0 || m_finishedKick.Get() < 0 || m_ready.Get() < 0) {
            return ozu::ResultFromErrno(errno);
        }
        // The group and the kick wake one reader as they become ready (edge-triggered: a level would wake
        // them all in turn); the end wakes every reader.
        for (const int fd : {m_fan.Get(), m_wake.Get(), m_finishedKick.Get()}) {
            epoll_event wanted{};
            wanted.events = fd == m_wake.Get() ? EPOLLIN : EPOLLIN | EPOLLET;
            wanted.data.fd = fd;
            if (::epoll_ctl(m_ready.Get(), EPOLL_CTL_ADD, fd, &wanted) != 0) {
                return ozu::ResultFromErrno(errno);
            }
        }
        if (const result_t opened =
                OZU_TRACE_CHECK_RESULT(m_tracer.get(), m_channel.Open(sizeof(Event), m_options.queueLimit),
                                       "Cannot open the on-access queue");
            OZU_FAILED(opened)) {
            return opened;
        }
        for (const std::string& area : m_config.rules.UnwatchedAreas()) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                      "The scan area " << area << " names no path; it is not intercepted here");
        }
        RefreshSettings();
        std::vector<std::unique_ptr<scanner::ObjectCheck>> checks;
        ozu::objptr_t<scanner::IScanEngine> engine;
        ozu::CheckedResult begun = OZU_CHECKED_RESULT(ozu::GetInterface(m_locator, engine.Ref()));
        for (unsigned i = 0; OZU_SUCCEEDED(begun.code) && i < std::max(1u, m_options.scanners); ++i) {
            begun = OZU_CHECKED_RESULT(engine->BeginObjectCheck(m_config.run, checks.emplace_back()));
        }
        if (OZU_FAILED(begun.code)) {
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), begun.expression, begun.code,
                                    "Cannot begin the on-access checks");
            return begun.code;
        }
        if (const result_t started = m_readers.Start(
                std::max(1u, m_options.readers),
                {m_fan.Get(), m_ready.Get(), m_wake.Get(), m_finishedKick.Get(), m_channel.SendingEnd()},
                [this] { Reader(); });
            OZU_FAILED(started)) {
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), "m_readers.Start(...)", started,
                                    "Cannot start the on-access readers");
            return started;
        }
        try {
            m_statistics.resize(checks.size());
            for (std::size_t i = 0; i < checks.size(); ++i) {
                m_workers.emplace_back(&Group::Scanner, this, std::move(checks[i]), i);
            }
            m_workers.emplace_back(&Group::Watchdog, this);
        } catch (...) {
            return ozu::ManageException(m_tracer.get(), "Cannot start the on-access threads: ");
        }
        std::size_t marked = 0;
        for (const std::string& point :
             m_config.rules.WatchedMounts(ParseMountInfo(ReadFile(m_options.mountInfo)))) {
            const std::uint64_t masks = m_config.afterModification ? kMasks | FAN_CLOSE_WRITE : kMasks;
            if (::fanotify_mark(m_fan.Get(), FAN_MARK_ADD | FAN_MARK_MOUNT, masks, AT_FDCWD, point.c_str()) ==
                0) {
                ++marked;
                OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Intercepting the opens on " << point);
            } else {
                OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                          "Cannot intercept the opens on "
                              << point << ": " << ozu::detail::ResultFormatter{ozu::ResultFromErrno(errno)});
            }
        }
        if (marked == 0) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceError, "No mount of the scan scope can be intercepted");
            return ozu::eNotFound;
        }
        KeepOwnFoldersOut();
        return ozu::sOk;
    }

    qel::ScanTaskStatistic Statistic() {
        qel::ScanTaskStatistic total;
        std::lock_guard lock(m_statisticsMutex);
        for (const auto& statistic : m_statistics) {
            Add(total, statistic);
        }
        return total;
    }

private:
    // What a reader hands to the scanning threads, with a copy of the descriptor.
    struct Event {
        int fd;  // the readers', by which the event is answered
        pid_t pid;
        bool written;  // a file closed after a write, not an open that waits
        struct stat status;
    };

    static void Kick(const UniqueFd& eventFd) {
        const std::uint64_t one = 1;
        (void)!::write(eventFd.Get(), &one, sizeof one);
    }

    void Write(int fd, std::uint32_t response) {
        const fanotify_response answer{fd, response};
        if (::write(m_fan.Get(), &answer, sizeof answer) < 0 && errno != ENOENT) {
            m_answerError = errno;
            ++m_answerFailures;
        }
    }

    // Answers a handed event unless the watchdog did; true when this call answered it.
    bool Answer(int fd, bool allow) {
        std::lock_guard lock(m_mutex);
        if (m_pending.erase(fd) == 0) {
            return false;
        }
        Write(fd, allow ? FAN_ALLOW : FAN_DENY);
        return true;
    }

    // The folders of the product's data that hold the files the service has open (its databases and
    // their journals, those it makes there later too) raise no event: the service's own opens there
    // need no answer. Kept across modifications, laid again after the marks are flushed.
    void KeepOwnFoldersOut() {
        const std::string folder = m_options.ownDescriptors;
        DIR* descriptors = ::opendir(folder.c_str());
        if (descriptors == nullptr) {
            return;
        }
        std::vector<std::string> parents;
        while (const dirent* entry = ::readdir(descriptors)) {
            const std::string link = folder + "/" + entry->d_name;
            struct stat status {};
            if (entry->d_name[0] == '.' || ::stat(link.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
                continue;
            }
            bool tooLong = false;
            const std::string path = ReadLink(link.c_str(), tooLong);
            const auto slash = path.rfind('/');
            const bool ownFolder = std::any_of(m_options.skippedTrees.begin(), m_options.skippedTrees.end(),
                                               [&](const std::string& tree) { return IsWithin(path, tree); });
            if (slash != std::string::npos && slash != 0 && ownFolder) {
                parents.push_back(path.substr(0, slash));
            }
        }
        ::closedir(descriptors);
        std::sort(parents.begin(), parents.end());
        parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
        constexpr std::uint64_t kAll = kMasks | FAN_CLOSE_WRITE;
        for (const std::string& parent : parents) {
            if (::fanotify_mark(m_fan.Get(), FAN_MARK_ADD | FAN_MARK_IGNORE_SURV,
                                kAll | FAN_EVENT_ON_CHILD | FAN_ONDIR, AT_FDCWD, parent.c_str()) != 0) {
                OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                          "Cannot keep the opens in "
                              << parent << " out of the interception: "
                              << ozu::detail::ResultFormatter{ozu::ResultFromErrno(errno)});
            }
        }
    }

    // Keeps the file's later opens in the kernel until it is changed.
    void MarkIgnored(int fd) {
        if (::fanotify_mark(m_fan.Get(), FAN_MARK_ADD | FAN_MARK_IGNORED_MASK, kMasks, fd, nullptr) != 0 &&
            errno == ENOSPC) {
            FlushMarks();  // the user's limit of marks: begin again
        }
    }

    void Unmark(int fd) {
        (void)::fanotify_mark(m_fan.Get(), FAN_MARK_REMOVE | FAN_MARK_IGNORED_MASK, kMasks, fd, nullptr);
    }

    // The watchdog lays the folders' marks again.
    void FlushMarks() {
        (void)::fanotify_mark(m_fan.Get(), FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
        m_marksFlushed = true;
    }

    // The readers wait in one epoll set, which wakes one of them as events come (the others sleep on);
    // each reads all the events there are and answers them. No reader spins waiting for the next
    // event: on a busy machine the time would be taken from the openers.
    void Reader() {
        alignas(fanotify_event_metadata) char buffer[64 * 1024];
        const pid_t self = ::getpid();
        bool more = false;
        for (;;) {
            const ssize_t length = WaitAndRead(buffer, sizeof buffer, more);
            if (length < 0) {
                Kick(m_wake);  // the set wakes one reader at a time: each leaving one wakes the next
                return;
            }
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->vers == FANOTIFY_METADATA_VERSION && event->fd >= 0) {
                    Take(event->fd, event->pid, self, (event->mask & FAN_CLOSE_WRITE) != 0);
                }
            }
        }
    }

    // Reads the events there are, first waiting for them when the last read left none (more: it may
    // have left some, which no edge announces again); closes the descriptors of the scans finished
    // meanwhile. -1 once the group closes.
    ssize_t WaitAndRead(char* buffer, std::size_t size, bool& more) {
        for (;;) {
            if (more) {
                const ssize_t length = ::read(m_fan.Get(), buffer, size);
                if (length > 0) {
                    return length;
                }
                if (length < 0 && errno != EAGAIN && errno != EINTR) {
                    return -1;
                }
                more = length < 0 && errno == EINTR;
                continue;
            }
            epoll_event ready[3];
            const int count = ::epoll_wait(m_ready.Get(), ready, 3, -1);
            if (count < 0 && errno != EINTR) {
                return -1;
            }
            for (int i = 0; i < count; ++i) {
                if (ready[i].data.fd == m_wake.Get()) {
                    return -1;
                }
                if (ready[i].data.fd == m_finishedKick.Get()) {
                    CloseFinished();
                } else {
                    more = true;
                }
            }
        }
    }

    // A reader's quick answers; the rest goes to the scanning threads. A file closed after a write is
    // scanned in the background (no one waits for it), or left when the queue is full.
    void Take(int fd, pid_t pid, pid_t self, bool written) {
        Event event{fd, pid, written, {}};
        const bool regular = pid != self && ::fstat(fd, &event.status) == 0 && S_ISREG(event.status.st_mode);
        // Nothing to read in an empty file: what is written to it is scanned at its next open.
        if (!regular || event.status.st_size == 0 || m_shared->IsClean(event.status)) {
            if (regular && event.status.st_size != 0) {
                MarkIgnored(fd);
            }
            if (!written) {
                Write(fd, FAN_ALLOW);
            }
            ::close(fd);
            return;
        }
        // The service's data (its databases among it) is never scanned: answered here, so that no copy
        // of the descriptor reaches the service's table, whatever the marks.
        if (InProductData(fd) || LockedByService(fd, event.status)) {
            ++m_lockedLetThrough;
            if (!written) {
                Write(fd, FAN_ALLOW);
            }
            ::close(fd);
            return;
        }
        if (!written) {
            std::lock_guard lock(m_mutex);
            m_pending.emplace(fd, Clock::now() + m_config.bound);
        }
        if (m_handed.fetch_add(1) < m_options.queueLimit && m_channel.Send(&event, fd)) {
            return;  // closed once scanned
        }
        --m_handed;
        if (!written && Answer(fd, true)) {
            ++m_shared->skipped;
            ++m_overloads;
        }
        ::close(fd);  // a written file is scanned at its next open
    }

    bool InProductData(int fd) const {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd);
        bool tooLong = false;
        const std::string path = ReadLink(link, tooLong);
        return std::any_of(m_options.skippedTrees.begin(), m_options.skippedTrees.end(),
                           [&](const std::string& tree) { return IsWithin(path, tree); });
    }

    // Whether the service holds a POSIX lock on the file: the scanning threads' copy of its descriptor
    // would be of the service's table, and closing it would drop the lock. Asked in the readers' own
    // table, whose probe any lock of the service's conflicts with.
    static bool LockedByService(int fd, const struct stat& status) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) {
            return false;
        }
        if (probe.l_pid == ::getpid()) {
            return true;
        }
        return ServiceLocks(status);  // the lock of another, which may hide the service's
    }

    // Whether the kernel's list of locks names one of this process on the file.
    static bool ServiceLocks(const struct stat& status) {
        std::FILE* locks = std::fopen("/proc/locks", "re");
        if (locks == nullptr) {
            return true;  // not known: the file is not handed
        }
        const long self = ::getpid();
        char line[256];
        bool found = false;
        while (!found && std::fgets(line, sizeof line, locks) != nullptr) {
            // "1: POSIX  ADVISORY  WRITE 1234 08:02:131074 0 EOF", "1: -> POSIX ..." for a waiter
            char kind[16] = {}, access[16] = {};
            long pid = 0;
            unsigned major = 0, minor = 0;
            unsigned long long inode = 0;
            const char* fields = std::strchr(line, ':');
            if (fields == nullptr || std::strstr(fields, "->") != nullptr) {
                continue;
            }
            if (std::sscanf(fields + 1, " %15s %*s %15s %ld %x:%x:%llu", kind, access, &pid, &major, &minor,
                            &inode) == 6 &&
                pid == self && std::strcmp(kind, "POSIX") == 0 && major == ::major(status.st_dev) &&
                minor == ::minor(status.st_dev) && inode == status.st_ino) {
                found = true;
            }
        }
        std::fclose(locks);
        return found;
    }

    // A scanning thread is done with the readers' descriptor of an event: a reader closes it.
    void Finish(int fd) {
        bool first = false;
        {
            std::lock_guard lock(m_finishedMutex);
            first = m_finished.empty();
            m_finished.push_back(fd);
        }
        if (first) {
            Kick(m_finishedKick);
        }
    }

    void CloseFinished() {
        std::uint64_t count = 0;
        (void)!::read(m_finishedKick.Get(), &count, sizeof count);
        std::vector<int> finished;
        {
            std::lock_guard lock(m_finishedMutex);
            finished.swap(m_finished);
        }
        for (const int fd : finished) {
            ::close(fd);
        }
    }

    bool IsProductProgram(const std::string& program) const {
        return std::any_of(m_options.productTrees.begin(), m_options.productTrees.end(),
                           [&](const std::string& tree) { return IsWithin(program, tree); });
    }

    // The scanning threads wait on the channel, which hands each record to one of them.
    void Scanner(std::unique_ptr<scanner::ObjectCheck> check, std::size_t slot) {
        std::uint64_t generation = m_shared->basesGeneration.load();
        qel::ScanTaskStatistic before;  // of the checks this thread had before its current one
        for (;;) {
            Event event{};
            UniqueFd own;
            if (m_channel.Receive(&event, own, true) < 0 || Stopping()) {
                return;
            }
            --m_handed;
            if (!event.written && !IsPending(event.fd)) {
                Finish(event.fd);  // allowed by the watchdog meanwhile
                continue;
            }
            if (const std::uint64_t now = m_shared->basesGeneration.load(); now != generation) {
                std::unique_ptr<scanner::ObjectCheck> renewed;
                ozu::objptr_t<scanner::IScanEngine> engine;
                if (OZU_SUCCEEDED(ozu::GetInterface(m_locator, engine.Ref())) &&
                    OZU_SUCCEEDED(engine->BeginObjectCheck(m_config.run, renewed))) {
                    Add(before, check->Statistic());
                    check = std::move(renewed);
                    generation = now;
                }
            }
            Handle(*check, event, own.Get());
            own.Reset();
            Finish(event.fd);
            qel::ScanTaskStatistic statistic = before;
            Add(statistic, check->Statistic());
            std::lock_guard lock(m_statisticsMutex);
            m_statistics[slot] = statistic;
        }
    }

    bool Stopping() {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    bool IsPending(int fd) {
        std::lock_guard lock(m_mutex);
        return m_pending.count(fd) != 0;
    }

    // fd: the scanning thread's copy of the event's descriptor.
    void Handle(scanner::ObjectCheck& check, const Event& event, int fd) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd);
        bool tooLong = false;
        const std::string path = ReadLink(link, tooLong);
        if (tooLong || path.size() > m_maxPathSize.load()) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                      "The open of a file whose path is longer than " << m_maxPathSize.load()
                                                                      << " bytes is refused");
            Answer(event.fd, false);
            return;
        }
        std::string program;
        if (!event.written) {
            std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(event.pid));
            bool ignored = false;
            program = ReadLink(link, ignored);
        }
        // Who wrote a file does not matter: what it holds is looked at for its next opener.
        const Judgement judgement = path.empty() || (!event.written && IsProductProgram(program))
                                        ? Judgement::Trusted
                                        : m_config.rules.Judge(path, program);
        if (judgement != Judgement::Scan) {
            if (judgement != Judgement::Trusted) {
                MarkIgnored(fd);
            }
            Answer(event.fd, true);
            return;
        }
        if (!event.written) {
            NoteAccess(path, event.pid);
        }
        const scanner::CheckedObject object{fd, path, event.status, static_cast<std::uint64_t>(event.pid)};
        // A refusal goes out before the object is handled; an allowance once it may be marked.
        bool allowed = true;
        const CheckResult result =
            check.Check(object, m_config.sizeLimit,
                        event.written ? DetectionAccess::Defer
                                      : (m_notify.load() ? DetectionAccess::Allow : DetectionAccess::Deny),
                        [&](bool allow) {
                            allowed = allow;
                            if (!allow) {
                                Answer(event.fd, false);
                            }
                        });
        if (result == CheckResult::Clean) {
            MarkIgnored(fd);
            struct stat now {};
            // A change between the read and the mark would not have cleared it.
            if (::fstat(fd, &now) == 0 && VersionOf(now) == VersionOf(event.status)) {
                m_shared->Remember(event.status, m_options.cacheLimit);
            } else {
                Unmark(fd);
            }
        }
        if (allowed) {
            Answer(event.fd, true);
        }
    }

    // The events of a detection name the user of the opener, the owner of its process folder.
    void NoteAccess(const std::string& path, pid_t pid) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "/proc/%d", static_cast<int>(pid));
        struct stat process {};
        if (m_accessingUsers && ::stat(folder, &process) == 0) {
            m_accessingUsers->NoteAccess(path, process.st_uid);
        }
    }

    // Application settings that take effect while the group runs.
    void RefreshSettings() {
        ozu::objptr_t<qel::INonRemoteAppSettingsProvider> provider;
        qel::settings::AppSettings settings;
        if (OZU_SUCCEEDED(ozu::GetInterface(m_locator, provider.Ref())) &&
            OZU_SUCCEEDED(provider->GetShadowedAppSettings(settings))) {
            m_notify = settings.interceptorProtectionMode == qel::types::InterceptorProtectionMode::Notify;
        }
        ozu::objptr_t<IKernelInterceptor> interceptor;
        if (OZU_SUCCEEDED(ozu::GetInterface(m_locator, interceptor.Ref()))) {
            m_maxPathSize = static_cast<KernelInterceptor*>(interceptor.get())->MaxPathSize();
        }
    }

    // The lists are written to their folder through a rename, which changes the folder.
    bool BasesChanged() {
        struct stat folder {};
        const bool read = ::stat(m_options.basesFolder.c_str(), &folder) == 0;
        const timespec stamp = read ? folder.st_mtim : timespec{};
        const bool changed =
            m_basesSeen && (stamp.tv_sec != m_basesStamp.tv_sec || stamp.tv_nsec != m_basesStamp.tv_nsec);
        m_basesStamp = stamp;
        m_basesSeen = true;
        return changed;
    }

    // What the readers counted since the last look, in the trace.
    void TellReaders() {
        if (const std::uint64_t overloads = m_overloads.load(); overloads != m_overloadsTold) {
            OZU_TRACE(
                m_tracer.get(), ozu::eTraceWarning,
                "The on-access queue is full: opens are allowed unscanned (" << overloads << " so far)");
            m_overloadsTold = overloads;
        }
        if (const std::uint64_t failures = m_answerFailures.load(); failures != m_answerFailuresTold) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceError,
                      "Cannot answer an open: "
                          << ozu::detail::ResultFormatter{ozu::ResultFromErrno(m_answerError.load())} << " ("
                          << failures << " so far)");
            m_answerFailuresTold = failures;
        }
        if (const std::uint64_t locked = m_lockedLetThrough.load(); locked != m_lockedTold) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                      "Opens of files the service holds locks on are let through unscanned (" << locked
                                                                                              << " so far)");
            m_lockedTold = locked;
        }
    }

    // Allows the events whose bound ran out, refreshes the settings, flushes the marks now and then.
    void Watchdog() {
        constexpr auto kTick = std::chrono::milliseconds(20);
        auto nextRefresh = Clock::now();
        auto nextFlush = Clock::now() + m_options.markLifetime;
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            m_tick.wait_for(lock, kTick);
            const auto now = Clock::now();
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                if (it->second > now) {
                    ++it;
                    continue;
                }
                Write(it->first, FAN_ALLOW);
                it = m_pending.erase(it);
                ++m_shared->skipped;
                OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                          "An open waited past its bound and is allowed unscanned");
            }
            if (now >= nextFlush) {
                FlushMarks();
                nextFlush = now + m_options.markLifetime;
            }
            if (now >= nextRefresh || m_marksFlushed) {
                lock.unlock();
                RefreshSettings();
                if (BasesChanged()) {
                    OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                              "The signature lists changed: files are scanned anew");
                    m_shared->ForgetAll();
                    ++m_shared->basesGeneration;
                    FlushMarks();
                }
                if (m_marksFlushed.exchange(false)) {
                    KeepOwnFoldersOut();
                }
                TellReaders();
                lock.lock();
                nextRefresh = now + std::chrono::seconds(1);
            }
        }
    }

    ozu::IServiceLocator* m_locator;
    const Options& m_options;
    const std::shared_ptr<Shared> m_shared;
    const Config m_config;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::objptr_t<IAccessingUsers> m_accessingUsers;
    UniqueFd m_fan;
    UniqueFd m_wake;          // written when the group closes
    UniqueFd m_finishedKick;  // written when a scan leaves a descriptor for the readers to close
    UniqueFd m_ready;         // epoll set of the group and the two above
    std::atomic<bool> m_notify{false};
    std::atomic<std::uint32_t> m_maxPathSize{KernelInterceptorSettings{}.maxPathSize};
    std::atomic<bool> m_marksFlushed{false};
    timespec m_basesStamp{};  // the watchdog's
    bool m_basesSeen = false;

    // Counted by the readers, told by the watchdog.
    std::atomic<std::uint64_t> m_overloads{0};
    std::atomic<std::uint64_t> m_answerFailures{0};
    std::atomic<int> m_answerError{0};
    std::atomic<std::uint64_t> m_lockedLetThrough{0};
    std::uint64_t m_overloadsTold = 0;
    std::uint64_t m_answerFailuresTold = 0;
    std::uint64_t m_lockedTold = 0;

    std::mutex m_mutex;  // guards the pending events and the answers to them
    std::condition_variable m_tick;
    std::map<int, Clock::time_point> m_pending;  // handed or being scanned, by descriptor, with its bound
    bool m_stopping = false;

    DescriptorChannel m_channel;           // the events handed to the scanning threads
    std::atomic<std::size_t> m_handed{0};  // sent and not received
    std::mutex m_finishedMutex;
    std::vector<int> m_finished;  // the readers' descriptors of the events scanned

    std::mutex m_statisticsMutex;
    std::vector<qel::ScanTaskStatistic> m_statistics;  // one a scanning thread
    SeparateTable m_readers;
    std::vector<std::thread> m_workers;  // the scanning threads and the watchdog
};

OnAccessProtection::OnAccessProtection(ozu::IServiceLocator* locator, Options options)
    : m_locator(locator), m_options(std::move(options)), m_shared(std::make_shared<Shared>()) {}

OnAccessProtection::~OnAccessProtection() {
    Stop();
}

bool OnAccessProtection::UseFanotify() const {
    if (m_options.useFanotify) {
        return *m_options.useFanotify;
    }
    ozu::objptr_t<qel::IStartupDataProvider> startup;
    return OZU_SUCCEEDED(ozu::GetInterface(m_locator, startup.Ref())) &&
           startup->GetStartupData().useFanotify;
}

result_t OnAccessProtection::Open(const ozu::any_struct_t& settings, std::unique_ptr<Group>& previous) {
    try {
        const auto* record = ozu::anydescrptr_cast<qel::settings::OASSettings>(settings);
        if (record == nullptr) {
            return ozu::eInvalidArgument;
        }
        if (!UseFanotify()) {
            ozu::objptr_t<ozu::ITracer> tracer;
            (void)ozu::GetInterface(m_locator, tracer.Ref());
            OZU_TRACE(tracer.get(), ozu::eTraceError,
                      "The product is set to intercept files without fanotify (General.UseFanotify), and it "
                      "has no kernel module: nothing is intercepted");
            return task_manager::kNotBuiltHere;
        }
        Group::Config config{AccessRules(*record, m_options.skippedTrees),
                             record->scan.sizeLimit * 1024 * 1024,
                             record->scan.timeLimit != 0
                                 ? Clock::duration(std::chrono::seconds(record->scan.timeLimit))
                                 : Clock::duration(m_options.defaultBound),
                             {}};
        config.afterModification = record->scanByAccessType != qel::types::ScanByAccessType::Open;
        config.run.taskId = m_task.taskId;
        config.run.taskName = ozu::types::string16_t(kPlatformTaskName);
        auto group = std::make_unique<Group>(m_locator, m_options, m_shared, std::move(config));
        int initError = 0;
        const result_t opened = group->Open(initError);
        m_initError = initError;
        if (OZU_FAILED(opened)) {
            return opened;
        }
        // The new group answers before the one it replaces goes.
        if (std::unique_ptr<Group> replaced = Close()) {
            previous = std::move(replaced);
        }
        m_group = std::move(group);
        m_settings = settings;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

std::unique_ptr<Group> OnAccessProtection::Close() {
    std::unique_ptr<Group> group = std::move(m_group);
    if (group) {
        std::lock_guard lock(m_shared->statisticMutex);
        Add(m_shared->finished, group->Statistic());
    }
    return group;
}

// A group is closed without the lock: its scanning threads may be waiting on the task manager, whose
// questions (the statistics) take the lock.
result_t OnAccessProtection::Start(const task_manager::ResidentTask& task,
                                   const ozu::any_struct_t& settings) {
    std::unique_ptr<Group> previous;
    std::unique_lock lock(m_mutex);
    previous = Close();
    m_task = task;
    {
        std::lock_guard statistic(m_shared->statisticMutex);
        m_shared->finished = {};
    }
    m_shared->skipped = 0;
    const result_t result = Open(settings, previous);
    lock.unlock();
    return result;
}

result_t OnAccessProtection::Apply(const ozu::any_struct_t& settings) {
    std::unique_ptr<Group> previous;
    std::unique_lock lock(m_mutex);
    if (!m_group) {
        m_settings = settings;  // taken at the resumption
        return ozu::sOk;
    }
    const result_t result = Open(settings, previous);
    lock.unlock();
    return result;
}

result_t OnAccessProtection::Suspend() {
    Stop();
    return ozu::sOk;
}

result_t OnAccessProtection::Resume() {
    std::unique_ptr<Group> previous;
    std::unique_lock lock(m_mutex);
    const result_t result = Open(m_settings, previous);
    lock.unlock();
    return result;
}

void OnAccessProtection::Stop() {
    std::unique_ptr<Group> group;
    {
        std::lock_guard lock(m_mutex);
        group = Close();
    }
    group.reset();
}

qel::ScanTaskStatistic OnAccessProtection::Statistic() const {
    qel::ScanTaskStatistic total;
    {
        std::lock_guard lock(m_mutex);
        if (m_group) {
            total = m_group->Statistic();
        }
    }
    std::lock_guard lock(m_shared->statisticMutex);
    Add(total, m_shared->finished);
    total.skippedObjects += m_shared->skipped.load();
    return total;
}

std::uint32_t OnAccessProtection::Availability() const {
    if (!UseFanotify()) {
        return kInterceptorDriverError;
    }
    return m_initError.load() != 0 ? kInterceptorConfigureError : kAvailable;
}

bool OnAccessProtection::Protecting() const {
    std::lock_guard lock(m_mutex);
    return m_group != nullptr;
}

result_t AddOnAccess(RootLocator& root, ozu::IServiceLocator* locator, Options options) {
    try {
        ozu::objptr_t<OnAccessProtection> protection(
            new ozu::Object<OnAccessProtection, ozu::SimpleObjectFactory>(locator, std::move(options)),
            false);
        return root.Register(ozu::IidOf<task_manager::IResidentEngine>(), task_manager::ResidentKey(u"OAS"),
                             static_cast<task_manager::IResidentEngine*>(protection.get()));
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform::on_access
