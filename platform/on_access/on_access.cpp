#include "platform/on_access/on_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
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
constexpr auto kSpin = std::chrono::microseconds(200);
// The platform's name of the on-access scanning task, as the product's matcher knows it.
constexpr char16_t kPlatformTaskName[] = u"oas";
constexpr std::uint32_t kAvailable = 1;
constexpr std::uint32_t kInterceptorConfigureError = 5;
constexpr std::uint32_t kInterceptorDriverError = 6;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int Get() const noexcept { return m_fd; }
    void Reset() noexcept {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    int m_fd;
};

std::string ReadLink(const std::string& link, bool& tooLong) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    tooLong = length < 0 ? errno == ENAMETOOLONG : static_cast<std::size_t>(length) >= target.size();
    target.resize(length < 0 || tooLong ? 0 : static_cast<std::size_t>(length));
    return target;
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
        m_queued.notify_all();
        m_tick.notify_all();
        for (std::thread& thread : m_workers) {
            thread.join();
        }
        if (m_wake.Get() >= 0) {
            const std::uint64_t one = 1;
            (void)!::write(m_wake.Get(), &one, sizeof one);
        }
        for (std::thread& thread : m_readers) {
            thread.join();
        }
        std::lock_guard lock(m_mutex);
        for (const auto& [fd, deadline] : m_pending) {
            Write(fd, FAN_ALLOW);
        }
        for (const Event& event : m_queue) {
            ::close(event.fd);
        }
    }

    // Opens the group, starts its threads, then marks the mounts: the service's own opens (the checks
    // read the signature lists) are answered from the first mark on. The failure with nothing running.
    result_t Open(int& initError) {
        m_fan = Descriptor(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK,
                                           O_RDONLY | O_LARGEFILE | O_CLOEXEC));
        if (m_fan.Get() < 0) {
            initError = errno;
            const result_t result = ozu::ResultFromErrno(errno);
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), "fanotify_init(FAN_CLASS_CONTENT, O_RDONLY)", result,
                                    "Cannot open the file interception");
            return result;
        }
        initError = 0;
        m_wake = Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (m_wake.Get() < 0) {
            return ozu::ResultFromErrno(errno);
        }
        for (const std::string& area : m_config.rules.UnwatchedAreas()) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                      "The scan area " << area << " names no path; it is not intercepted here");
        }
        RefreshSettings();
        std::vector<std::unique_ptr<scanner::ObjectCheck>> checks;
        ozu::objptr_t<scanner::IScanEngine> engine;
        result_t result = ozu::GetInterface(m_locator, engine.Ref());
        for (unsigned i = 0; OZU_SUCCEEDED(result) && i < std::max(1u, m_options.scanners); ++i) {
            result = engine->BeginObjectCheck(m_config.run, checks.emplace_back());
        }
        if (OZU_FAILED(result)) {
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), "engine->BeginObjectCheck(run, check)", result,
                                    "Cannot begin the on-access checks");
            return result;
        }
        try {
            m_statistics.resize(checks.size());
            for (unsigned i = 0; i < std::max(1u, m_options.readers); ++i) {
                m_readers.emplace_back(&Group::Reader, this);
            }
            for (std::size_t i = 0; i < checks.size(); ++i) {
                m_workers.emplace_back(&Group::Scanner, this, std::move(checks[i]), i);
            }
            m_workers.emplace_back(&Group::Watchdog, this);
        } catch (...) {
            return ozu::ManageException(m_tracer.get(), "Cannot start the on-access threads: ");
        }
        KeepOwnFilesOut();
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
    struct Event {
        int fd;
        pid_t pid;
        struct stat status;
        bool written;  // a file closed after a write, not an open that waits
    };

    void Write(int fd, std::uint32_t response) {
        const fanotify_response answer{fd, response};
        if (::write(m_fan.Get(), &answer, sizeof answer) < 0 && errno != ENOENT) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceError,
                      "Cannot answer an open: " << ozu::detail::ResultFormatter{ozu::ResultFromErrno(errno)});
        }
    }

    // Answers a queued event unless the watchdog did; true when this call answered it.
    bool Answer(int fd, bool allow) {
        std::lock_guard lock(m_mutex);
        if (m_pending.erase(fd) == 0) {
            return false;
        }
        Write(fd, allow ? FAN_ALLOW : FAN_DENY);
        return true;
    }

    // The files this process holds open never raise an event, nor do the folders of the product's data
    // that hold them (the databases' journals): the descriptor of an event would be this process's too,
    // and closing it would drop every POSIX lock the process holds on the file (its databases, its pid
    // lock). Kept across modifications.
    void KeepOwnFilesOut() {
        const std::string folder = m_options.ownDescriptors;
        DIR* descriptors = ::opendir(folder.c_str());
        if (descriptors == nullptr) {
            return;
        }
        constexpr std::uint64_t kAll = kMasks | FAN_CLOSE_WRITE;
        std::vector<std::string> parents;
        while (const dirent* entry = ::readdir(descriptors)) {
            const std::string link = folder + "/" + entry->d_name;
            struct stat status {};
            if (entry->d_name[0] == '.' || ::stat(link.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
                continue;
            }
            (void)::fanotify_mark(m_fan.Get(), FAN_MARK_ADD | FAN_MARK_IGNORED_MASK | FAN_MARK_IGNORED_SURV_MODIFY, kAll,
                                  AT_FDCWD, link.c_str());
            bool tooLong = false;
            const std::string path = ReadLink(link, tooLong);
            const auto slash = path.rfind('/');
            const bool ownFolder =
                std::any_of(m_options.skippedTrees.begin(), m_options.skippedTrees.end(),
                            [&](const std::string& tree) { return IsWithin(path, tree); });
            if (slash != std::string::npos && slash != 0 && ownFolder) {
                parents.push_back(path.substr(0, slash));
            }
        }
        ::closedir(descriptors);
        std::sort(parents.begin(), parents.end());
        parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
        for (const std::string& parent : parents) {
            // Their journals and the files they make later, too.
            if (::fanotify_mark(m_fan.Get(), FAN_MARK_ADD | FAN_MARK_IGNORE_SURV, kAll | FAN_EVENT_ON_CHILD | FAN_ONDIR,
                                AT_FDCWD, parent.c_str()) != 0) {
                OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                          "Cannot keep the opens in " << parent << " out of the interception: "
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

    void FlushMarks() { (void)::fanotify_mark(m_fan.Get(), FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr); }

    void Reader() {
        alignas(fanotify_event_metadata) char buffer[64 * 1024];
        const pid_t self = ::getpid();
        pollfd fds[2] = {{m_fan.Get(), POLLIN, 0}, {m_wake.Get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            bool spinning = false;
            auto spinUntil = Clock::now() + kSpin;
            for (;;) {
                const ssize_t length = ::read(m_fan.Get(), buffer, sizeof buffer);
                if (length > 0) {
                    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
                    for (ssize_t left = length; FAN_EVENT_OK(event, left);
                         event = FAN_EVENT_NEXT(event, left)) {
                        if (event->vers == FANOTIFY_METADATA_VERSION && event->fd >= 0) {
                            Take(event->fd, event->pid, self, (event->mask & FAN_CLOSE_WRITE) != 0);
                        }
                    }
                    spinUntil = Clock::now() + kSpin;
                } else if (!spinning && !m_spinning.exchange(true)) {
                    spinning = true;  // this reader stays awake a moment; the others sleep
                } else if (!spinning || Clock::now() >= spinUntil) {
                    break;
                }
            }
            if (spinning) {
                m_spinning = false;
            }
        }
    }

    // The quick answers of a reader; the rest is queued. A file closed after a write is queued to be
    // scanned in the background (no one waits for it), or left when the queue is full.
    void Take(int fd, pid_t pid, pid_t self, bool written) {
        Event event{fd, pid, {}, written};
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
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.size() < m_options.queueLimit) {
                if (!written) {
                    m_pending.emplace(fd, Clock::now() + m_config.bound);
                }
                m_queue.push_back(event);
                m_queued.notify_one();
                return;
            }
        }
        if (written) {
            ::close(fd);  // scanned at its next open
            return;
        }
        ++m_shared->skipped;
        if (m_overloads++ % 1000 == 0) {
            OZU_TRACE(
                m_tracer.get(), ozu::eTraceWarning,
                "The on-access queue is full: opens are allowed unscanned (" << m_overloads << " so far)");
        }
        Write(fd, FAN_ALLOW);
        ::close(fd);
    }

    bool IsProductProgram(const std::string& program) const {
        return std::any_of(m_options.productTrees.begin(), m_options.productTrees.end(),
                           [&](const std::string& tree) { return IsWithin(program, tree); });
    }

    void Scanner(std::unique_ptr<scanner::ObjectCheck> check, std::size_t slot) {
        std::uint64_t generation = m_shared->basesGeneration.load();
        qel::ScanTaskStatistic before;  // of the checks this thread had before its current one
        for (;;) {
            Event event{};
            {
                std::unique_lock lock(m_mutex);
                m_queued.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                if (m_stopping) {
                    return;
                }
                event = m_queue.front();
                m_queue.pop_front();
                if (!event.written && m_pending.count(event.fd) == 0) {
                    ::close(event.fd);  // allowed by the watchdog meanwhile
                    continue;
                }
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
            Handle(*check, event);
            qel::ScanTaskStatistic statistic = before;
            Add(statistic, check->Statistic());
            std::lock_guard lock(m_statisticsMutex);
            m_statistics[slot] = statistic;
        }
    }

    void Handle(scanner::ObjectCheck& check, const Event& event) {
        bool tooLong = false;
        const std::string path = ReadLink("/proc/self/fd/" + std::to_string(event.fd), tooLong);
        if (tooLong || path.size() > m_maxPathSize.load()) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                      "The open of a file whose path is longer than " << m_maxPathSize.load()
                                                                      << " bytes is refused");
            Answer(event.fd, false);
            ::close(event.fd);
            return;
        }
        bool ignored = false;
        const std::string program = ReadLink("/proc/" + std::to_string(event.pid) + "/exe", ignored);
        const Judgement judgement = path.empty() || IsProductProgram(program)
                                        ? Judgement::Trusted
                                        : m_config.rules.Judge(path, program);
        if (judgement != Judgement::Scan) {
            if (judgement != Judgement::Trusted) {
                MarkIgnored(event.fd);
            }
            Answer(event.fd, true);
            ::close(event.fd);
            return;
        }
        if (!event.written) {
            NoteAccess(path, event.pid);
        }
        const scanner::CheckedObject object{event.fd, path, event.status,
                                            static_cast<std::uint64_t>(event.pid)};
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
            MarkIgnored(event.fd);
            struct stat now {};
            // A change between the read and the mark would not have cleared it.
            if (::fstat(event.fd, &now) == 0 && VersionOf(now) == VersionOf(event.status)) {
                m_shared->Remember(event.status, m_options.cacheLimit);
            } else {
                Unmark(event.fd);
            }
        }
        if (allowed) {
            Answer(event.fd, true);
        }
        ::close(event.fd);
    }

    // The events of a detection name the user of the opener, the owner of its process folder.
    void NoteAccess(const std::string& path, pid_t pid) {
        struct stat process {};
        if (m_accessingUsers && ::stat(("/proc/" + std::to_string(pid)).c_str(), &process) == 0) {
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
            if (now >= nextRefresh) {
                lock.unlock();
                RefreshSettings();
                if (BasesChanged()) {
                    OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                              "The signature lists changed: files are scanned anew");
                    m_shared->ForgetAll();
                    ++m_shared->basesGeneration;
                    FlushMarks();
                }
                lock.lock();
                nextRefresh = now + std::chrono::seconds(1);
            }
            if (now >= nextFlush) {
                FlushMarks();
                nextFlush = now + m_options.markLifetime;
            }
        }
    }

    ozu::IServiceLocator* m_locator;
    const Options& m_options;
    const std::shared_ptr<Shared> m_shared;
    const Config m_config;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::objptr_t<IAccessingUsers> m_accessingUsers;
    Descriptor m_fan;
    Descriptor m_wake;
    std::atomic<bool> m_notify{false};
    std::atomic<std::uint32_t> m_maxPathSize{KernelInterceptorSettings{}.maxPathSize};
    std::atomic<std::uint64_t> m_overloads{0};
    std::atomic<bool> m_spinning{false};
    timespec m_basesStamp{};  // the watchdog's
    bool m_basesSeen = false;

    std::mutex m_mutex;  // guards the queue, the pending events and the answers to them
    std::condition_variable m_queued;
    std::condition_variable m_tick;
    std::deque<Event> m_queue;
    std::map<int, Clock::time_point> m_pending;  // queued or being scanned, by descriptor, with its bound
    bool m_stopping = false;

    std::mutex m_statisticsMutex;
    std::vector<qel::ScanTaskStatistic> m_statistics;  // one a scanning thread
    std::vector<std::thread> m_readers;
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
