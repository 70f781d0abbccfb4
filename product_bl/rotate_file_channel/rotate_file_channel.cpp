#include "product_bl/rotate_file_channel/rotate_file_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/fs/unique_fd.h"
#include "ozu/system/trace_line.h"
#include "qel_common/tools/file_identity/file_identity.h"
#include "qel_common/tools/fs_process/fs_process.h"
#include "qel_common/tools/trace_files/trace_files.h"

namespace qel {
namespace {

using ozu::datetime::kPosixEpochTicks;

constexpr int64_t kBytesPerMegabyte = 1000000;
constexpr mode_t kTraceFileMode = 0444;
constexpr unsigned kLastNameCounter = 9999;

// Descriptors the channel writes through: appended to, never inherited.
constexpr int kCommonFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
// A main file is always new: a name that is taken, also by a link, is refused.
constexpr int kMainFileFlags = kCommonFlags | O_EXCL;
// The start-up log replaces the one of the last start; a link planted at its name is not followed.
constexpr int kStartupLogFlags = kCommonFlags | O_TRUNC | O_NOFOLLOW;

int64_t MaxSizeBytes(int64_t megabytes) {
    if (megabytes > std::numeric_limits<int64_t>::max() / kBytesPerMegabyte) {
        return std::numeric_limits<int64_t>::max();
    }
    return megabytes * kBytesPerMegabyte;
}

std::string JoinFolder(const ozu::types::string8_t& folder, const char* name) {
    std::string path(folder.c_str(), folder.size());
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + name;
}

tm UtcFields(int64_t now) {
    tm fields{};
    ozu::datetime::ToBrokenDownTime(now, &fields);
    return fields;
}

tm LocalFields(int64_t now) {
    tm fields{};
    ozu::datetime::ToLocalBrokenDownTime(now + kPosixEpochTicks, &fields);
    return fields;
}

// "YYYY-MM-DD hh:mm:ss" at text; the characters written.
int FormatDateTime(char* text, size_t size, const tm& fields) {
    return std::snprintf(text, size, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900,
                         fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

// "+hh:mm" or "-hh:mm" east or west of UTC, "Z" on it.
void FormatOffset(char (&text)[8], long offsetSeconds) {
    if (offsetSeconds == 0) {
        std::snprintf(text, sizeof text, "Z");
        return;
    }
    const long minutes = std::labs(offsetSeconds) / 60;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offsetSeconds > 0 ? '+' : '-', minutes / 60 % 100,
                  minutes % 60);
}

// The text that a snprintf of length characters left in a buffer of size bytes.
std::string_view Formatted(const char* buffer, int length, size_t size) {
    return std::string_view(buffer, length < 0 ? 0 : std::min(static_cast<size_t>(length), size - 1));
}

// The header line of a file opened at now.
std::string_view FormatHeader(int64_t now, char (&header)[256]) {
    const tm local = LocalFields(now);
    char utcText[80];
    char localText[80];
    char offset[8];
    FormatDateTime(utcText, sizeof utcText, UtcFields(now));
    FormatDateTime(localText, sizeof localText, local);
    FormatOffset(offset, local.tm_gmtoff);
    const int length =
        std::snprintf(header, sizeof header, "QLT TRACE FILE\t  UTC time: %s  Local time: %s%s  PID: %d\n\n",
                      utcText, localText, offset, static_cast<int>(::getpid()));
    return Formatted(header, length, sizeof header);
}

}  // namespace

// One open trace file and the count of its users: the channel's slot and every writer at work on it.
// The last user to let go writes the file's ending, its trailer unless a reason replaced it, and closes
// it. Any thread may use and let go.
class RotateFileChannel::TraceFile {
public:
    TraceFile(ozu::filesystem::UniqueFd file, Clock clock) noexcept
        : m_file(std::move(file)), m_clock(clock) {}
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    int Descriptor() const noexcept { return m_file.Get(); }
    void Use() noexcept { m_users.fetch_add(1, std::memory_order_relaxed); }
    // REQUIRES: a use of the caller's, let go of afterwards. The reason ends the file in place of its
    // trailer.
    void EndWith(const char* reason) noexcept { std::snprintf(m_reason, sizeof m_reason, "%s", reason); }
    void LetGo() noexcept {
        if (m_users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            End();
            delete this;
        }
    }

private:
    ~TraceFile() = default;

    void End() noexcept {
        if (m_reason[0] != '\0') {
            (void)tools::WriteAll(m_file.Get(), m_reason);
        } else {
            try {
                char localText[80];
                FormatDateTime(localText, sizeof localText, LocalFields(m_clock()));
                char trailer[128];
                const int length =
                    std::snprintf(trailer, sizeof trailer, "End of trace file, local time: %s\n", localText);
                (void)tools::WriteAll(m_file.Get(), Formatted(trailer, length, sizeof trailer));
            } catch (...) {
                // Without a time that can be shown the file ends without its trailer.
                (void)ozu::ManageException();
            }
        }
    }

    const ozu::filesystem::UniqueFd m_file;
    const Clock m_clock;
    std::atomic<int> m_users{1};
    char m_reason[64] = "";
};

RotateFileChannel::RotateFileChannel(const ozu::types::string8_t& folder, uint32_t fileCount,
                                     int64_t maxSizeMb, uint32_t level, bool startupLog, Clock clock)
    : m_level(level),
      m_folder(folder),
      m_fileCount(fileCount),
      m_maxSize(MaxSizeBytes(maxSizeMb)),
      m_clock(clock) {
    if (level != 0) {
        OpenMainFile();
    }
    if (startupLog) {
        OpenStartupLog();
    }
}

RotateFileChannel::~RotateFileChannel() {
    Replace(m_mainFile, nullptr);
    Replace(m_startupLog, nullptr);
}

ozu::objptr_t<RotateFileChannel> RotateFileChannel::Create(const ozu::types::string8_t& folder,
                                                           uint32_t fileCount, int64_t maxSizeMb,
                                                           uint32_t level, bool startupLog, Clock clock) {
    return ozu::objptr_t<RotateFileChannel>(new ozu::Object<RotateFileChannel, ozu::SimpleObjectFactory>(
                                                folder, fileCount, maxSizeMb, level, startupLog, clock),
                                            false);
}

result_t RotateFileChannel::Write(const ozu::tracer::TraceEntry& entry) {
    ozu::tracer::TraceLinePrefix prefix;
    try {
        ozu::tracer::FormatTraceLinePrefix(entry, prefix);
    } catch (...) {
        return ozu::ManageException();
    }
    if (entry.level <= m_level.load(std::memory_order_relaxed)) {
        if (TraceFile* main = Take(m_mainFile)) {
            const auto written =
                static_cast<int64_t>(ozu::tracer::WriteTraceLine(main->Descriptor(), prefix, entry));
            if (m_bytesWritten.fetch_add(written) + written > m_maxSize) {
                bool allowed = true;
                if (m_rotationAllowed.compare_exchange_strong(allowed, false)) {
                    StartRotation();
                }
            }
            main->LetGo();
        }
    }
    if (TraceFile* startup = Take(m_startupLog)) {
        (void)ozu::tracer::WriteTraceLine(startup->Descriptor(), prefix, entry);
        startup->LetGo();
    }
    return ozu::sOk;
}

result_t RotateFileChannel::Flush() {
    for (TraceFile** slot : {&m_mainFile, &m_startupLog}) {
        if (TraceFile* file = Take(*slot)) {
            (void)::fdatasync(file->Descriptor());
            file->LetGo();
        }
    }
    return ozu::sOk;
}

result_t RotateFileChannel::SetLevel(uint32_t level) {
    m_level.store(level);
    return ozu::sOk;
}

uint32_t RotateFileChannel::GetLevel() {
    return m_level.load();
}

result_t RotateFileChannel::DisableStartupLogger() {
    Replace(m_startupLog, nullptr);
    return ozu::sOk;
}

bool RotateFileChannel::IsStartupLoggerEnabled() {
    std::lock_guard lock(m_mutex);
    return m_startupLog != nullptr;
}

result_t RotateFileChannel::SetMainLoggerTracerLevel(uint32_t level) {
    if (level != 0) {
        bool open = false;
        {
            std::lock_guard lock(m_mutex);
            open = m_mainFile != nullptr;
        }
        if (!open) {
            OpenMainFile();
        }
    } else {
        Replace(m_mainFile, nullptr);
    }
    m_level.store(level);
    return ozu::sOk;
}

result_t RotateFileChannel::CreateMainFile() {
    // The times are formatted before the file is created, so that one that cannot be shown leaves no file.
    const int64_t now = m_clock();
    std::string path;
    int error = MakeMainFilePath(now, path);
    char header[256];
    const std::string_view headerText = FormatHeader(now, header);
    TraceFile* created = nullptr;
    if (error == 0) {
        ozu::filesystem::UniqueFd file(::open(path.c_str(), kMainFileFlags, kTraceFileMode));
        error = errno;
        if (file.IsOpen()) {
            created = new (std::nothrow) TraceFile(std::move(file), m_clock);
            if (created == nullptr) {
                error = ENOMEM;
            }
        }
    }
    if (created == nullptr) {
        char why[64];
        std::snprintf(why, sizeof why, "Cannot create file: %d\n", error);
        AbandonMainFile(why);
        return ozu::eFail;
    }
    try {
        // The new file is counted among those kept, and never removed whatever the clock says of the
        // old files; a failed clean-up keeps what it could not remove.
        (void)tools::RemoveOldTraceFiles(m_folder, kComponentWord, m_fileCount,
                                         path.substr(path.rfind('/') + 1));
    } catch (...) {
        (void)ozu::ManageException();
    }
    (void)tools::WriteAll(created->Descriptor(), headerText);
    TraceFile* previous = created;
    {
        std::lock_guard lock(m_mutex);
        std::swap(previous, m_mainFile);
    }
    m_bytesWritten.store(0);
    m_rotationAllowed.store(true);
    if (previous != nullptr) {
        previous->LetGo();
    }
    return ozu::sOk;
}

void RotateFileChannel::OpenMainFile() noexcept {
    try {
        (void)CreateMainFile();
    } catch (...) {
        // A time that cannot be shown: the main file stays as it was.
        (void)ozu::ManageException();
    }
}

void RotateFileChannel::OpenStartupLog() noexcept {
    try {
        const std::string path = JoinFolder(m_folder, kStartupLogName);
        char header[256];
        const std::string_view headerText = FormatHeader(m_clock(), header);
        ozu::filesystem::UniqueFd file(::open(path.c_str(), kStartupLogFlags, kTraceFileMode));
        if (!file.IsOpen()) {
            return;
        }
        auto* opened = new (std::nothrow) TraceFile(std::move(file), m_clock);
        if (opened == nullptr) {
            return;
        }
        (void)tools::WriteAll(opened->Descriptor(), headerText);
        Replace(m_startupLog, opened);
    } catch (...) {
        (void)ozu::ManageException();
    }
}

int RotateFileChannel::MakeMainFilePath(int64_t now, std::string& path) const {
    const tm local = LocalFields(now);
    char stem[128];
    std::snprintf(stem, sizeof stem, "%s.%d.%04d-%02d-%02dT%02d%02d%02d", kComponentWord,
                  static_cast<int>(::getpid()), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    const std::string base = JoinFolder(m_folder, stem);
    for (unsigned counter = 0; counter <= kLastNameCounter; ++counter) {
        char suffix[16] = "";
        if (counter > 0) {
            std::snprintf(suffix, sizeof suffix, "_%04u", counter);
        }
        std::string candidate = base + suffix + ".log";
        if (::access(candidate.c_str(), F_OK) == 0) {
            continue;
        }
        const int error = errno;
        if (error != ENOENT) {
            // A name that cannot be tested (a folder component that is a file, a folder that may not be
            // searched) will not become free by counting on.
            return error;
        }
        path = std::move(candidate);
        return 0;
    }
    return EEXIST;
}

void RotateFileChannel::StartRotation() noexcept {
    AddRef();
    try {
        // A thread starts with its starter's identity: the trace files are the service's, whichever
        // thread (a user's file scan) wrote the line that fills one.
        const qel::tools::ServiceFileIdentity service;
        std::thread([this] { Rotate(); }).detach();
    } catch (...) {
        // No thread: a later line tries again.
        m_rotationAllowed.store(true);
        Release();
    }
}

void RotateFileChannel::Rotate() noexcept {
    try {
        (void)CreateMainFile();
    } catch (...) {
        // A time that cannot be shown ends this rotation as a failed creation would.
        char why[64];
        std::snprintf(why, sizeof why, "Cannot create file: 0x%08x\n",
                      static_cast<unsigned>(ozu::ManageException()));
        AbandonMainFile(why);
    }
    Release();
}

void RotateFileChannel::AbandonMainFile(const char* why) noexcept {
    TraceFile* main = nullptr;
    {
        std::lock_guard lock(m_mutex);
        std::swap(main, m_mainFile);
    }
    if (main != nullptr) {
        main->EndWith(why);
        main->LetGo();
    }
}

RotateFileChannel::TraceFile* RotateFileChannel::Take(TraceFile* const& slot) {
    std::lock_guard lock(m_mutex);
    if (slot != nullptr) {
        slot->Use();
    }
    return slot;
}

void RotateFileChannel::Replace(TraceFile*& slot, TraceFile* file) {
    TraceFile* previous = file;
    {
        std::lock_guard lock(m_mutex);
        std::swap(previous, slot);
    }
    if (previous != nullptr) {
        previous->LetGo();
    }
}

}  // namespace qel
