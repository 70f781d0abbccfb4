/*
 * Builds watchdog messages, computes their checksum and renders them as trace text. One table ties
 * each message type to its name and its dump template, and both the name lookup and the dump
 * search it. The checksum runs over the record's own bytes in memory, a byte at a time through a
 * table computed at compile time.
 */
#include "component/watchdog/source/common/message.h"

#include <array>
#include <ostream>
#include <string_view>

#include "component/watchdog/source/common/texts.h"

namespace watchdog {
namespace {

struct TypeRow {
    MessageType type;
    std::string_view name;
    // %1% is the type name, %2% to %9% the parameters in index order.
    std::string_view dump;
};

constexpr std::string_view kTypeOnlyDump = "{type:%1%}";

// A type without a row here can still be built and checksummed, but its dump shows the type alone.
// Parameter index n is placeholder n + 2, so REGISTER_STARTUP_TIMEOUT, index 6, is %8%.
constexpr TypeRow kTypes[] = {
    {MessageType::UNINTIALIZED, "UNINTIALIZED", kTypeOnlyDump},
    {MessageType::HELLO, "HELLO", "{type:%1%, HELLO_VERSION:%2%, HELLO_SUBVERSION:%3%}"},
    {MessageType::REGISTER_RESULT, "REGISTER_RESULT",
     "{type:%1%, REGISTER_RESULT_ERROR:%2%, REGISTER_RESULT_ID:%3%}"},
    {MessageType::KILL_CHILD_RESULT, "KILL_CHILD_RESULT", "{type:%1%, KILL_CHILD_RESULT_ERROR:%2%}"},
    {MessageType::CHILD_REGISTERED, "CHILD_REGISTERED",
     "{type:%1%, CHILD_REGISTERED_MARK:%2%, CHILD_REGISTERED_PID:%3%}"},
    {MessageType::CHILD_DOWN, "CHILD_DOWN", "{type:%1%, CHILD_DOWN_MARK:%2%, CHILD_DOWN_DEATH_REASON:%3%}"},
    {MessageType::PING, "PING", kTypeOnlyDump},
    {MessageType::REGISTER, "REGISTER",
     "{type:%1%, REGISTER_PARENT:%2%, REGISTER_MARK:%3%, REGISTER_PONG_TIMEOUT:%4%, "
     "REGISTER_ACTIVITY_TIMEOUT:%5%, REGISTER_SHUTDOWN_TIMEOUT:%6%, REGISTER_IS_HEADSHOT_NEEDED:%7%, "
     "REGISTER_STARTUP_TIMEOUT:%8%}"},
    {MessageType::PONG, "PONG", "{type:%1%, PONG_ACTIVITY_NUMBER:%2%}"},
    {MessageType::SET_TIMEOUTS, "SET_TIMEOUTS",
     "{type:%1%, SET_TIMEOUTS_PONG_TIMEOUT:%2%, SET_TIMEOUTS_ACTIVITY_TIMEOUT:%3%, "
     "SET_TIMEOUTS_ACTIVITY_NUMBER:%4%, SET_TIMEOUTS_STARTUP_TIMEOUT:%5%}"},
    {MessageType::KILL_CHILD, "KILL_CHILD", "{type:%1%, KILL_CHILD_MARK:%2%}"},
    {MessageType::SHUTDOWN, "SHUTDOWN", "{type:%1%, SHUTDOWN_TIMEOUT:%2%}"},
    {MessageType::SUCCESSFULL_STARTUP, "SUCCESSFULL_STARTUP",
     "{type:%1%, SUCCESSFULL_STARTUP_ACTIVITY_NUM:%2%}"},
};

// The register after shifting each byte value through it bit by bit (polynomial 0x1021), so that the
// checksum takes one step a byte.
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t value = 0; value < 256; ++value) {
        // Held in 32 bits, so bits shifted past bit 15 pile up harmlessly until the cast drops
        // them. Value 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth gives
        // 0x11021, stored as 0x1021.
        std::uint32_t crc = value << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
        }
        table[value] = static_cast<std::uint16_t>(crc);
    }
    return table;
}();

// Null for a type that is not in the table; both callers handle that, since a type field can hold
// any number.
const TypeRow* FindType(std::uint32_t type) noexcept {
    for (const TypeRow& row : kTypes) {
        if (static_cast<std::uint32_t>(row.type) == type) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::uint16_t Crc16(const void* data, std::uint16_t length) noexcept {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint16_t crc = 0xFFFF;
    for (std::uint16_t i = 0; i < length; ++i) {
        // The register's high byte combined with the input byte is the table index, always 0 to
        // 255. From 0xFFFF, a first byte of 0 picks entry 255 and leaves 0xE1F0. A length of 0
        // returns the start value 0xFFFF.
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[(crc >> 8) ^ bytes[i]]);
    }
    return crc;
}

std::uint32_t CalculateChecksum(const Message& message) noexcept {
    // Stops just before the checksum field, so storing the result does not change what was summed.
    return Crc16(&message, kChecksumOffset);
}

Message MakeMessage(MessageType type, std::initializer_list<std::pair<std::size_t, std::uint32_t>> pairs) {
    Message message;
    message.type = static_cast<std::uint32_t>(type);
    for (const auto& [index, value] : pairs) {
        message.params.at(index) = value;
    }
    // Must come after the last parameter is written, or the checksum would not match the record.
    message.checksum = CalculateChecksum(message);
    return message;
}

std::string MessageTypeName(std::uint32_t type) {
    if (const TypeRow* row = FindType(type)) {
        return std::string(row->name);
    }
    return "Unknown (" + std::to_string(type) + ")";
}

std::string DumpMessage(const Message& message) {
    const TypeRow* row = FindType(message.type);
    const auto& p = message.params;
    // All eight parameters are passed whatever the type, and the template picks the ones it names.
    // An unlisted type 99 gives "{type:Unknown (99)}".
    return Format(row != nullptr ? row->dump : kTypeOnlyDump, MessageTypeName(message.type), p[0], p[1], p[2],
                  p[3], p[4], p[5], p[6], p[7]);
}

// Dumped holds a reference, so the message must still exist when the text is written.
std::ostream& operator<<(std::ostream& stream, const Dumped& dumped) {
    return stream << DumpMessage(dumped.message);
}

}  // namespace watchdog
