#pragma once
// watchdog::Message: the 40-byte record that the watchdog server and its clients exchange over the
// watchdog socket, back to back on one stream, in both directions (doc/watchdog_messages.md). Every
// integer is unsigned 32-bit little-endian, so on this platform the record is its own wire form.
// Stateless functions; any thread.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <utility>

namespace watchdog {

// Types below 50 go from the server to a client, types from 50 on from a client to the server.
enum class MessageType : std::uint32_t {
    UNINTIALIZED = 0,  // a fresh buffer, never sent
    HELLO = 6,
    REGISTER_RESULT = 10,
    KILL_CHILD_RESULT = 11,
    CHILD_REGISTERED = 12,
    CHILD_DOWN = 13,
    PING = 14,
    REGISTER = 50,
    PONG = 51,
    SET_TIMEOUTS = 52,
    KILL_CHILD = 53,
    SHUTDOWN = 54,
    SUCCESSFULL_STARTUP = 55,
};

// Parameter indices, named after the parameter they hold in a message of their type.
inline constexpr std::size_t HELLO_VERSION = 0;
inline constexpr std::size_t HELLO_SUBVERSION = 1;
inline constexpr std::size_t REGISTER_RESULT_ERROR = 0;
inline constexpr std::size_t REGISTER_RESULT_ID = 1;
inline constexpr std::size_t KILL_CHILD_RESULT_ERROR = 0;
inline constexpr std::size_t CHILD_REGISTERED_MARK = 0;
inline constexpr std::size_t CHILD_REGISTERED_PID = 1;
inline constexpr std::size_t CHILD_DOWN_MARK = 0;
inline constexpr std::size_t CHILD_DOWN_DEATH_REASON = 1;
inline constexpr std::size_t REGISTER_PARENT = 0;
inline constexpr std::size_t REGISTER_MARK = 1;
inline constexpr std::size_t REGISTER_PONG_TIMEOUT = 2;
inline constexpr std::size_t REGISTER_ACTIVITY_TIMEOUT = 3;
inline constexpr std::size_t REGISTER_SHUTDOWN_TIMEOUT = 4;
inline constexpr std::size_t REGISTER_IS_HEADSHOT_NEEDED = 5;
inline constexpr std::size_t REGISTER_STARTUP_TIMEOUT = 6;
inline constexpr std::size_t PONG_ACTIVITY_NUMBER = 0;
inline constexpr std::size_t SET_TIMEOUTS_PONG_TIMEOUT = 0;
inline constexpr std::size_t SET_TIMEOUTS_ACTIVITY_TIMEOUT = 1;
inline constexpr std::size_t SET_TIMEOUTS_ACTIVITY_NUMBER = 2;
inline constexpr std::size_t SET_TIMEOUTS_STARTUP_TIMEOUT = 3;
inline constexpr std::size_t KILL_CHILD_MARK = 0;
inline constexpr std::size_t SHUTDOWN_TIMEOUT = 0;
inline constexpr std::size_t SUCCESSFULL_STARTUP_ACTIVITY_NUM = 0;

// The protocol version that a server's HELLO must carry.
inline constexpr std::uint32_t kProtocolVersion = 2;
// "None" for a parent id or a client id.
inline constexpr std::uint32_t kNoId = 0xFFFFFFFF;

struct Message {
    std::uint32_t type = 0;  // a MessageType value; others are not defined
    std::array<std::uint32_t, 8> params{};
    // The CRC-16 of bytes 0 to 35 in the low half, the upper half 0.
    std::uint32_t checksum = 0;
};

inline constexpr std::size_t kMessageSize = 40;
inline constexpr std::size_t kChecksumOffset = 36;
static_assert(sizeof(Message) == kMessageSize && offsetof(Message, checksum) == kChecksumOffset,
              "the record is its own wire form");
static_assert(std::endian::native == std::endian::little, "the wire form is little-endian");

// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, no reflection, no final XOR) over the first
// `length` bytes, the length taken as an unsigned 16-bit count.
std::uint16_t Crc16(const void* data, std::uint16_t length) noexcept;
// Crc16 over the message's first 36 bytes, widened with a zero upper half.
std::uint32_t CalculateChecksum(const Message& message) noexcept;
// True when the whole checksum field equals CalculateChecksum.
inline bool HasValidChecksum(const Message& message) noexcept {
    return message.checksum == CalculateChecksum(message);
}

// A message of the type with every parameter 0, then each (index, value) pair written in order (a later
// pair for an index wins), then the checksum. An index above 7 throws std::out_of_range.
Message MakeMessage(MessageType type,
                    std::initializer_list<std::pair<std::size_t, std::uint32_t>> pairs = {});
// The UNINTIALIZED message, all zero, with its checksum.
inline Message MakeMessage() {
    return MakeMessage(MessageType::UNINTIALIZED);
}

inline MessageType TypeOf(const Message& message) noexcept {
    return static_cast<MessageType>(message.type);
}

// The type's name as listed in MessageType, or "Unknown (<value>)".
std::string MessageTypeName(std::uint32_t type);
inline std::string MessageTypeName(MessageType type) {
    return MessageTypeName(static_cast<std::uint32_t>(type));
}

// The trace text of a message, "{type:PING}" or "{type:HELLO, HELLO_VERSION:2, HELLO_SUBVERSION:0}":
// its type name, then the parameters its type uses, each in unsigned decimal.
std::string DumpMessage(const Message& message);

// A message to write into a trace line or a formatted text as its dump, built only when written.
struct Dumped {
    const Message& message;
};
std::ostream& operator<<(std::ostream& stream, const Dumped& dumped);

}  // namespace watchdog
