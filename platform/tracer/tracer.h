#pragma once
// The root tracer: grants line buffers for the levels up to its threshold and writes each submitted
// line to the installed channel, or, without one, as "YYYY.MM.DD hh:mm:ss.mmm<TAB>tid<TAB>TAG<TAB>text"
// to its own output (a file or stderr). Every operation may be called from any thread at once.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ozu/fs/unique_fd.h"
#include "ozu/object/object.h"
#include "ozu/trace/trace.h"
#include "ozu/trace/tracer_configurator.h"

namespace platform {

struct TracerOptions {
    uint32_t level = ozu::eTraceInfo;  // lines of a higher level are not traced
    std::string path;                  // appended to; empty: stderr
};

class Tracer : public ozu::object::Ifaces<ozu::ITracer, ozu::tracer::ITracerConfigurator> {
public:
    // Writes to the file, or to stderr when it holds none.
    Tracer(uint32_t level, ozu::filesystem::UniqueFd file);

    result_t GetRecordBuffer(int32_t level, ozu::detail::TraceRecord* record, uint64_t size) override;
    result_t SubmitRecord(char* buffer, uint64_t length) override;

    result_t SetTracerChannel(ozu::tracer::IChannel* channel) override;
    result_t GetTracerChannel(ozu::tracer::IChannel** out) override;
    result_t SetTracerLevel(uint32_t level) override;
    uint32_t GetTracerLevel() override;

private:
    void WriteLine(const ozu::tracer::TraceEntry& entry);

    std::atomic<uint32_t> m_level;
    const ozu::filesystem::UniqueFd m_file;
    const int m_fd;             // the file's, or stderr
    std::mutex m_channelMutex;  // guards m_channel only
    ozu::objptr_t<ozu::tracer::IChannel> m_channel;
};

// Writes entry to fd as one line of the tracer's own output, in one write; a failed write loses it.

// A new tracer with one reference; the errno result when the file cannot be opened.
result_t CreateTracer(const TracerOptions& options, ozu::ITracer** out);

}  // namespace platform
