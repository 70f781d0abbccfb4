/*
 * Pins down the 40-byte message format and its text form by comparing them with literal values. A
 * message is the type, eight 32-bit parameters and a checksum over the 36 bytes before it.
 * MakeMessage builds nearly every input, and the tests then look at the raw bytes, the checksum
 * functions or the dumped text. Changing a type number, a parameter index or a name therefore
 * breaks a test here even when sender and receiver still agree with each other.
 */
#include "component/watchdog/source/common/message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace watchdog {
namespace {

// Copies the message as it lies in memory, without converting the byte order, so the expected
// bytes hold on a little-endian machine.
std::vector<std::uint8_t> WireBytes(const Message& message) {
    std::vector<std::uint8_t> bytes(kMessageSize);
    std::memcpy(bytes.data(), &message, kMessageSize);
    return bytes;
}

TEST(MessageTest, PingHasItsFixedWireBytes) {
    std::vector<std::uint8_t> expected(kMessageSize, 0);
    // The type is 14 in the lowest byte. The checksum 0x2C9A starts at byte 36, low byte first,
    // and its upper two bytes stay zero.
    expected[0] = 0x0E;
    expected[36] = 0x9A;
    expected[37] = 0x2C;
    EXPECT_EQ(WireBytes(MakeMessage(MessageType::PING)), expected);
}

TEST(MessageTest, ParametersAreLittleEndianAtTheirOffsets) {
    // Four different bytes, so that any wrong order shows.
    const Message message = MakeMessage(MessageType::REGISTER, {{REGISTER_STARTUP_TIMEOUT, 0x01020304}});
    const std::vector<std::uint8_t> bytes = WireBytes(message);
    EXPECT_EQ(bytes[0], 50);
    // Four bytes of type, then four for each parameter before this one: index 6 gives 4 + 24 = 28.
    const std::size_t offset = 4 + 4 * REGISTER_STARTUP_TIMEOUT;
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + offset, bytes.begin() + offset + 4)),
              (std::vector<std::uint8_t>{0x04, 0x03, 0x02, 0x01}));
}

TEST(MessageTest, ChecksumIsCcittFalseOverTheFirst36Bytes) {
    // The standard check value of this CRC. The empty input returns the start value 0xFFFF.
    EXPECT_EQ(Crc16("123456789", 9), 0x29B1);
    EXPECT_EQ(Crc16("", 0), 0xFFFF);
    EXPECT_EQ(MakeMessage().checksum, 0x8135u);
    EXPECT_EQ(MakeMessage(MessageType::PING).checksum, 0x2C9Au);

    // The checksum field itself is not covered.
    Message message = MakeMessage(MessageType::PONG, {{PONG_ACTIVITY_NUMBER, 9}});
    const std::uint32_t checksum = message.checksum;
    // Calculating again over a spoiled field must give the old result, which is what lets a sender
    // fill the field in last.
    message.checksum = 0xDEAD;
    EXPECT_EQ(CalculateChecksum(message), checksum);
}

TEST(MessageTest, TheWholeChecksumFieldMustMatch) {
    Message message = MakeMessage(MessageType::PING);
    EXPECT_TRUE(HasValidChecksum(message));
    message.checksum |= 0x00010000;  // the right CRC below, a non-zero upper half
    EXPECT_FALSE(HasValidChecksum(message));
    // Built afresh, so that the parameter change is the sole reason for the refusal.
    message = MakeMessage(MessageType::PING);
    message.params[3] ^= 0x10;
    EXPECT_FALSE(HasValidChecksum(message));
}

TEST(MessageTest, MakeMessageZeroesThenWritesPairsInOrder) {
    // Index 1 is given twice and the later pair wins: 5 is overwritten by 7. The checksum is valid
    // for the final values.
    const Message message = MakeMessage(MessageType::SET_TIMEOUTS, {{1, 5}, {3, 9}, {1, 7}});
    EXPECT_EQ(message.type, 52u);
    EXPECT_EQ(message.params, (std::array<std::uint32_t, 8>{0, 7, 0, 9, 0, 0, 0, 0}));
    EXPECT_TRUE(HasValidChecksum(message));
}

TEST(MessageTest, MakeMessageRefusesAnIndexBeyondTheParameters) {
    // 7 is the last of the eight parameters. Index 8 must throw, as a write there would fall
    // outside the array.
    EXPECT_NO_THROW(MakeMessage(MessageType::REGISTER, {{7, 1}}));
    EXPECT_THROW(MakeMessage(MessageType::REGISTER, {{8, 1}}), std::out_of_range);
}

// A message with the results expected of MessageTypeName and DumpMessage.
struct DumpCase {
    Message message;
    std::string name;
    std::string dump;
};

TEST(MessageTest, EveryTypeHasItsNameAndDump) {
    // A dump lists the parameters its type defines, not the ones that were set: PING hides its 9,
    // and REGISTER shows seven of its eight values. A defined parameter left out appears as 0,
    // like REGISTER_RESULT_ERROR. Numbers are unsigned, so kNoId prints as 4294967295. An unknown
    // type is shown by its number, without parameters. The spelling of the names is part of the
    // expected output.
    const DumpCase cases[] = {
        {MakeMessage(), "UNINTIALIZED", "{type:UNINTIALIZED}"},
        {MakeMessage(MessageType::HELLO, {{HELLO_VERSION, 2}, {HELLO_SUBVERSION, 4}}), "HELLO",
         "{type:HELLO, HELLO_VERSION:2, HELLO_SUBVERSION:4}"},
        {MakeMessage(MessageType::REGISTER_RESULT, {{REGISTER_RESULT_ID, kNoId}}), "REGISTER_RESULT",
         "{type:REGISTER_RESULT, REGISTER_RESULT_ERROR:0, REGISTER_RESULT_ID:4294967295}"},
        {MakeMessage(MessageType::KILL_CHILD_RESULT, {{KILL_CHILD_RESULT_ERROR, 3}}), "KILL_CHILD_RESULT",
         "{type:KILL_CHILD_RESULT, KILL_CHILD_RESULT_ERROR:3}"},
        {MakeMessage(MessageType::CHILD_REGISTERED,
                     {{CHILD_REGISTERED_MARK, 5}, {CHILD_REGISTERED_PID, 1234}}),
         "CHILD_REGISTERED", "{type:CHILD_REGISTERED, CHILD_REGISTERED_MARK:5, CHILD_REGISTERED_PID:1234}"},
        {MakeMessage(MessageType::CHILD_DOWN, {{CHILD_DOWN_MARK, 5}, {CHILD_DOWN_DEATH_REASON, 2}}),
         "CHILD_DOWN", "{type:CHILD_DOWN, CHILD_DOWN_MARK:5, CHILD_DOWN_DEATH_REASON:2}"},
        {MakeMessage(MessageType::PING, {{0, 9}}), "PING", "{type:PING}"},
        {MakeMessage(MessageType::REGISTER,
                     {{0, kNoId}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {6, 7}, {7, 8}}),
         "REGISTER",
         "{type:REGISTER, REGISTER_PARENT:4294967295, REGISTER_MARK:2, REGISTER_PONG_TIMEOUT:3, "
         "REGISTER_ACTIVITY_TIMEOUT:4, REGISTER_SHUTDOWN_TIMEOUT:5, REGISTER_IS_HEADSHOT_NEEDED:1, "
         "REGISTER_STARTUP_TIMEOUT:7}"},
        {MakeMessage(MessageType::PONG, {{PONG_ACTIVITY_NUMBER, 11}}), "PONG",
         "{type:PONG, PONG_ACTIVITY_NUMBER:11}"},
        {MakeMessage(MessageType::SET_TIMEOUTS, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}), "SET_TIMEOUTS",
         "{type:SET_TIMEOUTS, SET_TIMEOUTS_PONG_TIMEOUT:1, SET_TIMEOUTS_ACTIVITY_TIMEOUT:2, "
         "SET_TIMEOUTS_ACTIVITY_NUMBER:3, SET_TIMEOUTS_STARTUP_TIMEOUT:4}"},
        {MakeMessage(MessageType::KILL_CHILD, {{KILL_CHILD_MARK, 6}}), "KILL_CHILD",
         "{type:KILL_CHILD, KILL_CHILD_MARK:6}"},
        {MakeMessage(MessageType::SHUTDOWN, {{SHUTDOWN_TIMEOUT, kNoId}}), "SHUTDOWN",
         "{type:SHUTDOWN, SHUTDOWN_TIMEOUT:4294967295}"},
        {MakeMessage(MessageType::SUCCESSFULL_STARTUP, {{SUCCESSFULL_STARTUP_ACTIVITY_NUM, 0}}),
         "SUCCESSFULL_STARTUP", "{type:SUCCESSFULL_STARTUP, SUCCESSFULL_STARTUP_ACTIVITY_NUM:0}"},
        {MakeMessage(static_cast<MessageType>(7), {{0, 1}}), "Unknown (7)", "{type:Unknown (7)}"},
        {MakeMessage(static_cast<MessageType>(0xFFFFFFFF)), "Unknown (4294967295)",
         "{type:Unknown (4294967295)}"},
    };
    for (const DumpCase& c : cases) {
        EXPECT_EQ(MessageTypeName(c.message.type), c.name);
        EXPECT_EQ(DumpMessage(c.message), c.dump);
    }
}

}  // namespace
}  // namespace watchdog
