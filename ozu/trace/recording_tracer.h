#pragma once
// A tracer for tests: grants buffers for the levels up to a threshold, keeps every submitted line
// with the level it was begun at, and can be told to refuse growth so that tests can drive the trace
// front end through its failure paths. Any thread may call it; it lives on the test's stack, so its
// reference counting only counts.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ozu/trace/trace.h"

namespace ozu {

class RecordingTracer final : public ITracer {
public:
    struct Line {
        int32_t level;
        std::string text;
    };

    // What a refused growth request does with the buffer it was asked to enlarge.
    enum class Refusal {
        KeepBuffer,      // leaves it in the record
        WithdrawBuffer,  // frees it and leaves the record without one
    };

    explicit RecordingTracer(int32_t threshold = eTracePrint) : m_threshold(threshold) {}
    ~RecordingTracer();
    RecordingTracer(const RecordingTracer&) = delete;
    RecordingTracer& operator=(const RecordingTracer&) = delete;

    uint32_t AddRef() override { return ++m_references; }
    uint32_t Release() override { return --m_references; }
    result_t QueryInterface(iid_t iid, void** out) override;
    result_t GetRecordBuffer(int32_t level, detail::TraceRecord* record, uint64_t size) override;
    result_t SubmitRecord(char* buffer, uint64_t length) override;

    // Levels up to the threshold are traced.
    void SetThreshold(int32_t threshold);
    // The result that grants a first buffer; a value other than sOk still hands out a buffer, so that
    // tests see callers ignore it.
    void SetGrantResult(result_t result);
    // Refuses one growth request, the one after the next `allowed` granted ones.
    void RefuseNextGrowth(Refusal how, int allowed = 0);

    std::vector<Line> Lines() const;
    // The texts of the lines of one level, in order.
    std::vector<std::string> Texts(int32_t level) const;
    // The sizes that growth requests asked for, in order.
    std::vector<uint64_t> GrowthRequests() const;
    // Buffers handed out and neither submitted nor withdrawn.
    size_t OutstandingBuffers() const;
    uint32_t References() const { return m_references; }

private:
    mutable std::mutex m_mutex;
    int32_t m_threshold;
    result_t m_grantResult = sOk;
    bool m_refusing = false;
    Refusal m_refusal = Refusal::KeepBuffer;
    int m_growthsBeforeRefusal = 0;
    std::unordered_map<char*, int32_t> m_levelOfBuffer;
    std::vector<Line> m_lines;
    std::vector<uint64_t> m_growthRequests;
    std::atomic<uint32_t> m_references{1};
};

}  // namespace ozu
