/*
 * Hands out line buffers and turns submitted ones into trace entries. GetRecordBuffer allocates a
 * buffer with a hidden header in front that remembers its level, or grows one already granted;
 * SubmitRecord finds that header again, sends the entry to the channel or to the tracer's own
 * descriptor, and frees the block. A granted buffer must therefore end in SubmitRecord, and its
 * pointer must be the one last stored in the record.
 */
#include "platform/tracer/tracer.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/system/trace_line.h"

namespace platform {
namespace {

// Every granted buffer is preceded by the level it was granted for, which SubmitRecord needs.
struct alignas(std::max_align_t) BufferHeader {
    uint32_t level;
};

// The alignment makes the header's size a multiple of the strictest one, so the text after it is
// aligned as malloc's own block is.
BufferHeader* HeaderOf(char* buffer) {
    return reinterpret_cast<BufferHeader*>(buffer) - 1;
}

char* BufferOf(BufferHeader* header) {
    return reinterpret_cast<char*>(header + 1);
}

uint64_t CurrentThreadId() {
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

}  // namespace

// m_file is declared before m_fd and so is ready when m_fd reads it. Only m_file closes its
// descriptor, so stderr is left open.
Tracer::Tracer(uint32_t level, ozu::filesystem::UniqueFd file)
    : m_level(level), m_file(std::move(file)), m_fd(m_file.IsOpen() ? m_file.Get() : STDERR_FILENO) {}

result_t Tracer::GetRecordBuffer(int32_t level, ozu::detail::TraceRecord* record, uint64_t size) {
    // Refuses a size that would wrap round once the header is added.
    if (record == nullptr || size > UINT64_MAX - sizeof(BufferHeader)) {
        return ozu::eInvalidArgument;
    }
    // eTraceAny with a buffer present asks for a larger buffer; realloc carries the header along,
    // so the first level is kept and the threshold is not asked again.
    if (level == ozu::eTraceAny && record->buffer != nullptr) {
        auto* grown =
            static_cast<BufferHeader*>(std::realloc(HeaderOf(record->buffer), sizeof(BufferHeader) + size));
        if (grown == nullptr) {
            return ozu::eOutOfMemory;  // the old buffer stays in the record
        }
        record->buffer = BufferOf(grown);
        return ozu::sOk;
    }
    // The sign is tested first, as a negative level would become a huge number in the cast. sFalse
    // means the line is not wanted and no buffer was granted.
    if (level < 0 || static_cast<uint32_t>(level) > m_level.load()) {
        return ozu::sFalse;
    }
    auto* header = static_cast<BufferHeader*>(std::malloc(sizeof(BufferHeader) + size));
    if (header == nullptr) {
        return ozu::eOutOfMemory;
    }
    header->level = static_cast<uint32_t>(level);
    record->buffer = BufferOf(header);
    return ozu::sOk;
}

result_t Tracer::SubmitRecord(char* buffer, uint64_t length) {
    if (buffer == nullptr) {
        return ozu::eInvalidArgument;
    }
    BufferHeader* header = HeaderOf(buffer);
    result_t result = ozu::sOk;
    try {
        ozu::tracer::TraceEntry entry;
        entry.messageBegin = buffer;
        entry.messageEnd = buffer + length;
        entry.threadId = CurrentThreadId();
        entry.timestamp = ozu::datetime::GetSystemTime() + ozu::datetime::kPosixEpochTicks;
        entry.level = header->level;
        ozu::objptr_t<ozu::tracer::IChannel> channel;
        {
            std::lock_guard lock(m_channelMutex);
            // The copied reference keeps the channel alive during Write, which runs outside the
            // lock even if the channel is replaced meanwhile.
            channel = m_channel;
        }
        if (channel) {
            result = channel->Write(entry);
        } else {
            WriteLine(entry);
        }
    } catch (...) {
        result = ozu::ManageException();
    }
    // Reached after a failed write as well: the buffer is used up whatever the result.
    std::free(header);
    return result;
}

void Tracer::WriteLine(const ozu::tracer::TraceEntry& entry) {
    ozu::tracer::TraceLinePrefix prefix;
    ozu::tracer::FormatTraceLinePrefix(entry, prefix);
    (void)ozu::tracer::WriteTraceLine(m_fd, prefix, entry);  // a failed write loses the line
}

result_t Tracer::SetTracerChannel(ozu::tracer::IChannel* channel) {
    ozu::objptr_t<ozu::tracer::IChannel> previous(channel);
    {
        std::lock_guard lock(m_channelMutex);
        m_channel.swap(previous);
    }
    return ozu::sOk;  // the replaced channel is released here, outside the lock
}

result_t Tracer::GetTracerChannel(ozu::tracer::IChannel** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    // The reference is added under the lock, before SetTracerChannel on another thread could
    // release the channel.
    std::lock_guard lock(m_channelMutex);
    *out = m_channel.get();
    if (*out != nullptr) {
        (*out)->AddRef();
    }
    return ozu::sOk;
}

result_t Tracer::SetTracerLevel(uint32_t level) {
    m_level.store(level);
    return ozu::sOk;
}

uint32_t Tracer::GetTracerLevel() {
    return m_level.load();
}

result_t CreateTracer(const TracerOptions& options, ozu::ITracer** out) {
    ozu::filesystem::UniqueFd file;
    if (!options.path.empty()) {
        file.Reset(open(options.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        if (!file.IsOpen()) {
            return ozu::ResultFromErrno(errno);
        }
    }
    try {
        *out = new ozu::Object<Tracer, ozu::SimpleObjectFactory>(options.level, std::move(file));
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform
