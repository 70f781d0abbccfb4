#pragma once
// The watchdog server's trace: the platform tracer writing its lines into the trace file through a
// channel that keeps the file below its size. A file that has reached the size becomes <file>.1 (the
// earlier <file>.1 becomes <file>.2, and so on), and of the files only the newest count are kept.
// The channel takes lines from any thread.

#include <cstdint>
#include <mutex>
#include <string>

#include "ozu/fs/unique_fd.h"
#include "ozu/object/object.h"
#include "ozu/trace/tracer_configurator.h"

namespace wdserver {

struct Options;

class RotatingFileChannel : public ozu::object::Ifaces<ozu::tracer::IChannel> {
public:
    // Opens the file for appending. Throws std::system_error when it cannot be opened.
    RotatingFileChannel(std::string path, std::uint64_t maxSize, std::uint32_t maxCount);

    result_t Write(const ozu::tracer::TraceEntry& entry) override;

private:
    void Rotate();
    std::string Numbered(std::uint32_t number) const;

    const std::string m_path;
    const std::uint64_t m_maxSize;
    const std::uint32_t m_maxCount;
    std::mutex m_mutex;  // guards m_file
    ozu::filesystem::UniqueFd m_file;
};

// The server's tracer at the options' level: into the trace file, or standard error without one;
// nothing is opened at level 0. Throws std::system_error when the file cannot be opened.
ozu::objptr_t<ozu::ITracer> OpenTrace(const Options& options);

}  // namespace wdserver
