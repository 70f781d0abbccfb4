/*
 * Builds the tracer and gives it a file channel that rotates by size. OpenTrace creates the tracer
 * first and returns it as it is when level or file name rules a file out; otherwise the channel's
 * constructor opens the file and the tracer gets the channel. From then on each Write, under the
 * mutex, checks the size, rotates if due, and then formats and appends the entry.
 */
#include "platform/wdserver/trace_file.h"
#include "ozu/system/trace_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/tracer/tracer.h"
#include "platform/wdserver/options.h"

namespace wdserver {
namespace {

int OpenForAppending(const std::string& path) {
    // The launcher names a file in the product's log folder, which a fresh system may not have yet.
    std::error_code ignored;
    // A failure here isn't reported on its own: if the folder is really unusable, the open below
    // fails and throws with its errno.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::system_category(), "Can't open file " + path);
    }
    return fd;
}

}  // namespace

RotatingFileChannel::RotatingFileChannel(std::string path, std::uint64_t maxSize, std::uint32_t maxCount)
    : m_path(std::move(path)), m_maxSize(maxSize), m_maxCount(maxCount), m_file(OpenForAppending(m_path)) {}

std::string RotatingFileChannel::Numbered(std::uint32_t number) const {
    return number == 0 ? m_path : m_path + "." + std::to_string(number);
}

void RotatingFileChannel::Rotate() {
    m_file.Reset();
    ::unlink(Numbered(m_maxCount - 1).c_str());
    // Goes from the highest number down, so each name is already free when its predecessor moves
    // there. With a count of 3, .2 is deleted, .1 becomes .2 and the file becomes .1.
    for (std::uint32_t number = m_maxCount - 1; number > 0; --number) {
        ::rename(Numbered(number - 1).c_str(), Numbered(number).c_str());
    }
    if (m_maxCount == 1) {
        ::unlink(m_path.c_str());
    }
    m_file.Reset(::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
}

result_t RotatingFileChannel::Write(const ozu::tracer::TraceEntry& entry) {
    std::lock_guard lock(m_mutex);
    struct stat status {};
    // The size is checked before the line is written, so a line is never split between files and
    // the last one may cross the limit.
    if (m_file.IsOpen() && ::fstat(m_file.Get(), &status) == 0 &&
        static_cast<std::uint64_t>(status.st_size) >= m_maxSize) {
        Rotate();
    }
    if (!m_file.IsOpen()) {
        return ozu::ResultFromErrno(errno);
    }
    ozu::tracer::TraceLinePrefix prefix;
    ozu::tracer::FormatTraceLinePrefix(entry, prefix);
    (void)ozu::tracer::WriteTraceLine(m_file.Get(), prefix, entry);  // a failed write loses the line
    return ozu::sOk;
}

ozu::objptr_t<ozu::ITracer> OpenTrace(const Options& options) {
    ozu::objptr_t<ozu::ITracer> tracer;
    platform::TracerOptions settings;
    settings.level = options.traceLevel;
    if (const result_t result = platform::CreateTracer(settings, tracer.Ref()); OZU_FAILED(result)) {
        throw std::system_error(ENOMEM, std::system_category(), "Can't create the tracer");
    }
    if (options.traceLevel == 0 || options.traceFile.empty()) {
        return tracer;
    }
    ozu::objptr_t<ozu::tracer::IChannel> channel(
        new ozu::Object<RotatingFileChannel, ozu::SimpleObjectFactory>(
            options.traceFile, options.traceMaxFileSize, options.traceMaxFileCount),
        false);
    ozu::objptr_t<ozu::tracer::ITracerConfigurator> configurator;
    if (OZU_FAILED(tracer.QueryInterface(configurator.Ref())) ||
        OZU_FAILED(configurator->SetTracerChannel(channel.get()))) {
        throw std::system_error(EINVAL, std::system_category(), "Can't set the trace channel");
    }
    return tracer;
}

}  // namespace wdserver
