/*
 * Keeps a map from each granted heap buffer to the level its line was begun at, and that map
 * decides which buffers the tracer still has to free. GetRecordBuffer adds an entry on a first
 * grant and replaces it on growth, SubmitRecord turns it into a stored line, and the destructor
 * frees what is left. Settings, getters and these two calls share one mutex, and the getters
 * return copies or counts, so a test can read results while other threads trace.
 */
#include "ozu/trace/recording_tracer.h"

#include <cstdlib>

namespace ozu {

RecordingTracer::~RecordingTracer() {
    for (const auto& [buffer, level] : m_levelOfBuffer) {
        std::free(buffer);
    }
}

result_t RecordingTracer::QueryInterface(iid_t iid, void** out) {
    if (iid != IidOf<IObject>() && iid != IidOf<ITracer>()) {
        return eNoInterface;
    }
    AddRef();
    *out = static_cast<ITracer*>(this);
    return sOk;
}

result_t RecordingTracer::GetRecordBuffer(int32_t level, detail::TraceRecord* record, uint64_t size) {
    std::lock_guard lock(m_mutex);
    if (level != eTraceAny) {
        if (level > m_threshold) {
            return eTraceLevelProhibited;
        }
        char* buffer = static_cast<char*>(std::malloc(size));
        if (buffer == nullptr) {
            return eOutOfMemory;
        }
        // Registered before m_grantResult is returned, so a buffer granted with a result other
        // than sOk still counts as outstanding until it is submitted or the destructor frees it.
        m_levelOfBuffer[buffer] = level;
        record->buffer = buffer;
        return m_grantResult;
    }

    // Noted before the outcome is known, so refused and failed requests are listed too.
    m_growthRequests.push_back(size);
    const auto known = m_levelOfBuffer.find(record->buffer);
    const int32_t lineLevel = known != m_levelOfBuffer.end() ? known->second : eTraceAny;
    // With allowed = 2 the counter is tested as 2, 1, 0, so the third growth is refused; clearing
    // m_refusing lets later ones through.
    if (m_refusing && m_growthsBeforeRefusal-- == 0) {
        m_refusing = false;
        if (m_refusal == Refusal::WithdrawBuffer && known != m_levelOfBuffer.end()) {
            std::free(record->buffer);
            m_levelOfBuffer.erase(known);
            record->buffer = nullptr;
        }
        return eOutOfMemory;
    }
    char* grown =
        static_cast<char*>(std::realloc(known != m_levelOfBuffer.end() ? record->buffer : nullptr, size));
    if (grown == nullptr) {
        return eOutOfMemory;
    }
    // realloc may return the same address, so the old entry must go before the new one is stored;
    // erasing it afterwards could drop the new entry.
    if (known != m_levelOfBuffer.end()) {
        m_levelOfBuffer.erase(known);
    }
    m_levelOfBuffer[grown] = lineLevel;
    record->buffer = grown;
    return sOk;
}

result_t RecordingTracer::SubmitRecord(char* buffer, uint64_t length) {
    std::lock_guard lock(m_mutex);
    const auto known = m_levelOfBuffer.find(buffer);
    if (known == m_levelOfBuffer.end()) {
        return eInvalidArgument;
    }
    // The level and the text are copied out before the entry is erased and the buffer freed.
    m_lines.push_back(Line{known->second, std::string(buffer, length)});
    m_levelOfBuffer.erase(known);
    std::free(buffer);
    return sOk;
}

void RecordingTracer::SetThreshold(int32_t threshold) {
    std::lock_guard lock(m_mutex);
    m_threshold = threshold;
}

void RecordingTracer::SetGrantResult(result_t result) {
    std::lock_guard lock(m_mutex);
    m_grantResult = result;
}

void RecordingTracer::RefuseNextGrowth(Refusal how, int allowed) {
    std::lock_guard lock(m_mutex);
    m_refusing = true;
    m_refusal = how;
    m_growthsBeforeRefusal = allowed;
}

std::vector<RecordingTracer::Line> RecordingTracer::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> RecordingTracer::Texts(int32_t level) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    for (const Line& line : m_lines) {
        if (line.level == level) {
            texts.push_back(line.text);
        }
    }
    return texts;
}

std::vector<uint64_t> RecordingTracer::GrowthRequests() const {
    std::lock_guard lock(m_mutex);
    return m_growthRequests;
}

size_t RecordingTracer::OutstandingBuffers() const {
    std::lock_guard lock(m_mutex);
    return m_levelOfBuffer.size();
}

}  // namespace ozu
