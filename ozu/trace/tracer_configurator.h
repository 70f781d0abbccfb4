#pragma once
// The tracer's output channels and its configuration interface. The tracer hands every line it
// accepts to its installed channel as a TraceEntry; a channel must accept Write from many threads at
// once. The configurator may be used from any thread.

#include <cstdint>

#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"

namespace ozu::tracer {

// One accepted trace line.
struct TraceEntry {
    const char* messageBegin = nullptr;  // the line's bytes, not terminated
    const char* messageEnd = nullptr;
    uint64_t threadId = 0;  // the thread that traced it
    int64_t timestamp = 0;  // 100-ns ticks since 1601-01-01 UTC
    uint32_t level = 0;
};

// Where the tracer's lines go.
class IChannel : public IObject {
public:
    OZU_DECLARE_IID(0x029286C5);

    virtual result_t Write(const TraceEntry& entry) = 0;

protected:
    ~IChannel() = default;
};

// Pushes what a channel has written to stable storage.
class IChannelFlusher : public IObject {
public:
    OZU_DECLARE_IID(0x3A7FDEA9);

    virtual result_t Flush() = 0;

protected:
    ~IChannelFlusher() = default;
};

// The level up to which a channel writes lines.
class IChannelConfigurator : public IObject {
public:
    OZU_DECLARE_IID(0x76ECFC46);

    virtual result_t SetLevel(uint32_t level) = 0;
    virtual uint32_t GetLevel() = 0;

protected:
    ~IChannelConfigurator() = default;
};

// Queried on the tracer. With no channel installed the tracer writes to its default output.
class ITracerConfigurator : public IObject {
public:
    OZU_DECLARE_IID(0xFA0CE748);

    // Installs channel (null removes the installed one); the tracer keeps one reference to it and
    // releases the one it replaces.
    virtual result_t SetTracerChannel(IChannel* channel) = 0;
    // The installed channel with a new reference, or null.
    virtual result_t GetTracerChannel(IChannel** out) = 0;
    // Lines of a level above this one are not traced.
    virtual result_t SetTracerLevel(uint32_t level) = 0;
    virtual uint32_t GetTracerLevel() = 0;

protected:
    ~ITracerConfigurator() = default;
};

}  // namespace ozu::tracer
