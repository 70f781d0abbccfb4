#pragma once
// The transport's frame: a fixed little-endian header and the arguments (doc/transport.md), and the
// byte writer and bounded reader that the argument codec works on. Plain values; one thread each.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ozu/rtl/result.h"
#include "ozu/streams/byte_reader.h"

namespace ozu::remoting {

static_assert(std::endian::native == std::endian::little, "frames hold numbers in the machine's order");

inline constexpr uint8_t kWireVersion = 1;

enum class FrameKind : uint8_t {
    Call = 1,      // a call that starts on its own
    Reply = 2,     // the answer to the call with the same id
    Callback = 3,  // a call made while serving the receiver's call nestedIn; it runs on that call's thread
    Release = 4,   // the sender drops references to one of the receiver's objects
};

// Header flags.
inline constexpr uint8_t kReplyWithoutOutputs = 0x01;  // the call threw: no out-parameters follow

struct FrameHeader {
    uint32_t length = 0;  // bytes after this field
    uint8_t version = kWireVersion;
    FrameKind kind = FrameKind::Call;
    uint8_t flags = 0;
    uint8_t reserved = 0;
    uint32_t callId = 0;
    uint32_t nestedIn = 0;  // Callback: the receiver's call it is nested in
    uint32_t handle = 0;    // the receiver's object (0: the bound locator); Release: the object released
    uint32_t iid = 0;
    uint32_t slot = 0;  // the method's virtual slot; Release: references dropped
};
inline constexpr uint32_t kHeaderSize = 28;
static_assert(sizeof(FrameHeader) == kHeaderSize);

// Bounds of what a peer may send or make this side hold.
inline constexpr uint32_t kMaxFrameLength = 16u << 20;
inline constexpr uint32_t kMaxNestedCalls = 16;        // calls nested into one thread's waiting call
inline constexpr uint32_t kMaxImportedObjects = 4096;  // stubs of the peer's objects per connection
inline constexpr uint32_t kMaxExportedObjects = 65536;
inline constexpr uint32_t kMaxQueuedCalls = 256;  // calls read but not yet started, per connection
// Frame bytes read and not yet done with (arriving, queued or being decoded): a connection may hold one
// frame of the largest size and a little more; beyond its floor it takes them from what all connections
// of its server may hold together.
inline constexpr size_t kMaxConnectionFrameBytes = kMaxFrameLength + (1u << 20);
inline constexpr size_t kConnectionFrameBytesFloor = 256u << 10;
inline constexpr size_t kMaxServerFrameBytes = 64u << 20;

// Appends bytes; a frame starts with room for its header, which Finish fills.
class ByteWriter {
public:
    ByteWriter() {
        m_bytes.reserve(kSmallFrame);
        m_bytes.resize(kHeaderSize);
    }

    void Put(const void* data, size_t count) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + count);
        if (count != 0) {
            std::memcpy(m_bytes.data() + at, data, count);
        }
    }
    template <class T>
    void PutValue(const T& value) {
        Put(&value, sizeof(value));
    }
    size_t PayloadSize() const noexcept { return m_bytes.size() - kHeaderSize; }
    // Drops what was written after the first size bytes of payload.
    void Truncate(size_t size) { m_bytes.resize(kHeaderSize + size); }

    // The whole frame with header; length is set from the payload.
    std::vector<uint8_t>& Finish(FrameHeader header) {
        header.length = static_cast<uint32_t>(m_bytes.size() - sizeof(uint32_t));
        std::memcpy(m_bytes.data(), &header, kHeaderSize);
        return m_bytes;
    }

private:
    // Room taken at once, so that a small call or answer is written into one allocation.
    static constexpr size_t kSmallFrame = 256;

    std::vector<uint8_t> m_bytes;
};

using ByteReader = ozu::ByteReader;

}  // namespace ozu::remoting
