#pragma once
// qel::RotateFileChannel: the channel through which the tracer writes the service's trace files into
// the trace folder. The main trace file, vorn.<pid>.<local date>T<local time>.log, gets the lines up to
// the channel's level; once its lines pass the maximum size a new file replaces it on a thread of its
// own, and the oldest main files go so that at most the configured count remain. The start-up log,
// vorn_startup.log, emptied at each start, gets every line handed over until it is disabled. Both
// begin with a header line and end with a trailer; the formats are in doc/trace_files.md.
//
// Write may be called from many threads at once, every other operation from any thread. The mutex is
// held only to take a file, swap one in or take one out; a writer keeps the file it took until its line
// is written, so a line being written while its file is replaced or closed still lands there, and the
// last one to let go of a file that was taken out writes its ending and closes it: a trailer is always
// a file's last line. A line costs no heap allocation and no system call but its write.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/trace/tracer_configurator.h"
#include "product_bl/rotate_file_channel/channel_configurator.h"

namespace qel {

class RotateFileChannel
    : public ozu::object::Ifaces<ozu::tracer::IChannel, ozu::tracer::IChannelFlusher,
                                 ozu::tracer::IChannelConfigurator, qel::IChannelConfigurator>,
      private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    // The current time in 100-ns ticks since 1970-01-01 UTC; a seam for tests.
    using Clock = int64_t (*)();

    static constexpr char kComponentWord[] = "vorn";
    static constexpr char kStartupLogName[] = "vorn_startup.log";

    // Opens the main file unless level is 0, then the start-up log when startupLog is set; a file that
    // cannot be opened stays closed. maxSizeMb counts decimal megabytes (1,000,000 bytes).
    RotateFileChannel(const ozu::types::string8_t& folder, uint32_t fileCount, int64_t maxSizeMb,
                      uint32_t level, bool startupLog, Clock clock = &ozu::datetime::GetSystemTime);
    // Closes both files with their trailers.
    ~RotateFileChannel();

    // A new channel with one reference; std::bad_alloc reaches the caller.
    static ozu::objptr_t<RotateFileChannel> Create(const ozu::types::string8_t& folder, uint32_t fileCount,
                                                   int64_t maxSizeMb, uint32_t level, bool startupLog,
                                                   Clock clock = &ozu::datetime::GetSystemTime);

    // The line goes to the main file when its level is at most the channel's (unsigned), and to the
    // start-up log whatever its level. sOk; the failure of a time stamp that cannot be shown.
    result_t Write(const ozu::tracer::TraceEntry& entry) override;
    // fdatasync of both files. sOk.
    result_t Flush() override;
    result_t SetLevel(uint32_t level) override;
    uint32_t GetLevel() override;

    result_t DisableStartupLogger() override;
    bool IsStartupLoggerEnabled() override;
    result_t SetMainLoggerTracerLevel(uint32_t level) override;

private:
    class TraceFile;

    // A new main file in place of the current one (the caller's thread, or the rotation's): sOk, or
    // 0x8000004B when it could not be created, which ends the current one with the reason.
    result_t CreateMainFile();
    // CreateMainFile for the constructor and SetMainLoggerTracerLevel, which ignore its failures.
    void OpenMainFile() noexcept;
    void OpenStartupLog() noexcept;
    // The first free name of a main file opened at now; the errno of the search that found none.
    int MakeMainFilePath(int64_t now, std::string& path) const;
    // A new detached thread creates the next main file; the thread holds a reference to the channel.
    void StartRotation() noexcept;
    void Rotate() noexcept;
    // Ends the main file with why instead of its trailer; rotation stays under way until a main file is
    // opened again.
    void AbandonMainFile(const char* why) noexcept;
    // The file in slot for one more user, or null; under the mutex.
    TraceFile* Take(TraceFile* const& slot);
    // Puts file (or null) in slot; the file that was there ends with its trailer.
    void Replace(TraceFile*& slot, TraceFile* file);

    std::atomic<uint32_t> m_level;
    const ozu::types::string8_t m_folder;
    const uint32_t m_fileCount;
    std::mutex m_mutex;  // guards the two slots and nothing else
    TraceFile* m_mainFile = nullptr;
    TraceFile* m_startupLog = nullptr;
    std::atomic<int64_t> m_bytesWritten{0};  // line bytes of the current main file
    const int64_t m_maxSize;                 // bytes
    std::atomic<bool> m_rotationAllowed{true};
    const Clock m_clock;
};

}  // namespace qel
