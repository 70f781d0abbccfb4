/*
 * Compares the complete output of the result printers with literal text, down to padding, leading
 * carriage returns and line ends. The tests fill a value, print it into a string stream and
 * compare the string; addresses and task descriptions run as tables of parameters. The fixture
 * fixes the time zone and the locale, because printed times depend on the first, and character
 * conversion and column widths on the second. The table tests come first, and their rules on
 * padding and empty values explain the layouts expected further down.
 */
#include "control/printers/result_printers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"

namespace {

using namespace qel::control;

// Fixed inputs print the same everywhere: times in UTC, texts in the C locale unless a test says so.
class PrinterTest : public ::testing::Test {
protected:
    // Both settings belong to the whole process. tzset makes the C library take up the changed TZ
    // before a time is converted.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        std::setlocale(LC_ALL, "C");
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    static void UseUtf8() {
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
            GTEST_SKIP() << "no UTF-8 locale";
        }
    }
};

// 2021-03-04 05:06:07 UTC.
constexpr int64_t kPosixTime = 1614834367;
// Counts ticks of 100 ns from 1601-01-01: the first term is the span from 1601 to 1970, and the
// POSIX seconds are multiplied by 10,000,000 ticks. The result, 132593079670000000, is the same
// moment as kPosixTime.
constexpr ozu::datetime_t kFrameworkTime = 116444736000000000 + kPosixTime * 10000000;

// The widest label, "State", has 5 characters, so the colons stand 7 columns after the indent of
// 4. The minimum width of 1 has no effect here.
TEST_F(PrinterTest, TablePadsLabelsToTheWidestPlusTwo) {
    std::ostringstream out;
    PrintTable(out, {{"ID", "5"}, {"Type", "ODS"}, {"State", "Started"}}, 1, 4);
    EXPECT_EQ(out.str(), "    ID     : 5\n    Type   : ODS\n    State  : Started\n");
}

// "A much longer label" has 19 characters and no value. Its row is dropped, yet the colons still
// stand at column 21, so a column does not shift when a value happens to be empty. With no values
// at all nothing is written, not even the indent.
TEST_F(PrinterTest, TableLeavesOutEmptyValuesButCountsTheirLabels) {
    std::ostringstream out;
    PrintTable(out, {{"A", "1"}, {"A much longer label", ""}, {"B", "2"}}, 0, 0);
    EXPECT_EQ(out.str(), "A                    : 1\nB                    : 2\n");
    std::ostringstream none;
    PrintTable(none, {{"A", ""}, {"B", ""}}, 10, 2);
    EXPECT_EQ(none.str(), "");
}

// The minimum stands in for the widest label before the two spaces are added: "Host" has 4
// characters, the minimum is 8, so the colon follows 10 columns.
TEST_F(PrinterTest, TableKeepsTheMinimumWidth) {
    std::ostringstream out;
    PrintTable(out, {{"Host", "h"}}, 8, 0);
    EXPECT_EQ(out.str(), "Host      : h\n");
}

TEST_F(PrinterTest, TableMeasuresWideCharactersInScreenColumns) {
    UseUtf8();
    std::ostringstream out;
    // Two double-width characters (six bytes) and a label that is not valid UTF-8 (two bytes).
    PrintTable(out, {{"\xe5\x90\x8d\xe5\x89\x8d", "x"}, {"ID", "y"}, {"\xff\xfe", "z"}}, 1, 0);
    // The first label takes 4 columns though it has 6 bytes, so labels are filled up to 6 columns.
    // The undecodable label counts as 2, one column for each byte, and is written unchanged.
    EXPECT_EQ(out.str(), "\xe5\x90\x8d\xe5\x89\x8d  : x\nID    : y\n\xff\xfe    : z\n");
}

// For family 6, high holds the first four groups and low the last four. For family 4 the address
// is in low alone: 0xC0A80001 gives 192.168.0.1.
struct AddressCase {
    uint64_t high;
    uint64_t low;
    uint32_t family;
    const char* text;
};

class AddressTextTest : public ::testing::TestWithParam<AddressCase> {};

// The address value takes its low half first, the reverse of the order in AddressCase. Swapping
// them would still compile, since both are 64-bit numbers.
TEST_P(AddressTextTest, WritesTheCompactForm) {
    EXPECT_EQ(AddressText({GetParam().low, GetParam().high, GetParam().family}), GetParam().text);
}

// The first run of two or more zero groups becomes "::", even when a later run is longer:
// 1:0:0:2:0:0:0:3 is written 1::2:0:0:0:3. A single zero group stays, as in 1:0:1::1 and in the
// final 0 of 1:2:3:4:5:6:7:0. Some prefixes give the last 32 bits in dotted form, among them
// ::ffff: and fe80::5efe:, but a last half of just 0xffff stays ::ffff. A family other than 4 or
// 6, here 5, gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTextTest,
    ::testing::Values(AddressCase{0, 0xC0A80001, 4, "192.168.0.1"}, AddressCase{0, 0, 4, "0.0.0.0"},
                      AddressCase{0, 0, 6, "::"}, AddressCase{0, 1, 6, "::1"},
                      AddressCase{0x20010db800000000, 1, 6, "2001:db8::1"},
                      AddressCase{0x0001000000000002, 0x0000000000000003, 6, "1::2:0:0:0:3"},
                      AddressCase{0x0001000200030004, 0x0005000600070000, 6, "1:2:3:4:5:6:7:0"},
                      AddressCase{0, 0x0000ffffc0000201, 6, "::ffff:192.0.2.1"},
                      AddressCase{0xfe80000000000000, 0x00005efec0000201, 6, "fe80::5efe:192.0.2.1"},
                      AddressCase{0, 0x000000000000ffff, 6, "::ffff"},
                      AddressCase{0, 0xffff0000c0000201, 6, "::ffff:0:192.0.2.1"},
                      AddressCase{0, 0x00000000c0000201, 6, "::192.0.2.1"},
                      AddressCase{0x1000000000000000, 0x0000000000000000, 6, "1000::"},
                      AddressCase{0x0001000000010000, 0x0000000000000001, 6, "1:0:1::1"},
                      AddressCase{0x0001000000000001, 0x0000000000000001, 6, "1::1:0:0:0:1"},
                      AddressCase{0, 1, 5, ""}));

TEST_F(PrinterTest, ScanResult) {
    std::ostringstream out;
    // The values differ from one another so that a swapped pair shows. The fourth, 777, has no
    // line in the output, and the last is printed as a signed number.
    PrintScanResult(out, {10, 9, 8, 777, 6, 5, 4, 3, 2, 1, -1});
    EXPECT_EQ(out.str(),
              "\rScanned objects                     : 10\n"
              "Total detected objects              : 9\n"
              "Infected objects and other objects  : 8\n"
              "Disinfected objects                 : 6\n"
              "Moved to Storage                    : 5\n"
              "Removed objects                     : 4\n"
              "Not disinfected objects             : 3\n"
              "Scan errors                         : 2\n"
              "Password-protected objects          : 1\n"
              "Skipped objects                     : -1\n");
}

TEST_F(PrinterTest, BlockedHostsWithoutSeconds) {
    std::ostringstream out;
    // These times are POSIX seconds, unlike the certificate and backup times, which are 100 ns
    // ticks. Adding 3600 moves the hour from 05 to 06.
    PrintBlockedHosts(out, {{0x0A000001, 0, 4}, kPosixTime, kPosixTime + 3600, {}});
    EXPECT_EQ(out.str(),
              "\rHost                : 10.0.0.1\n"
              "Block date          : 2021-03-04 05:06\n"
              "Will be unblocked   : 2021-03-04 06:06\n");
    std::ostringstream unknownFamily;
    // Family 0 has no address text, so the Host row falls out under the table's rule for empty
    // values. The carriage return still leads the output and the column keeps its width.
    PrintBlockedHosts(unknownFamily, {{1, 0, 0}, kPosixTime, kPosixTime, {}});
    EXPECT_EQ(unknownFamily.str(),
              "\rBlock date          : 2021-03-04 05:06\n"
              "Will be unblocked   : 2021-03-04 05:06\n");
}

// Fields are printed in a fixed order, with the issuer before the serial number, whatever order
// they are set in. These labels carry a colon of their own, hence the two colons in a row.
TEST_F(PrinterTest, CertificatesWithSeconds) {
    qel::root_certificates::Certificate certificate;
    certificate.subject = "CN=example";
    certificate.serialNumber = "01AB";
    certificate.issuer = "CN=root";
    certificate.validFrom = kFrameworkTime;
    // 10,000,000 ticks are one second, so the two dates differ only in their last digit.
    certificate.validUntil = kFrameworkTime + 10000000;
    certificate.sha256Fingerprint = "AA:BB";
    std::ostringstream out;
    PrintCertificates(out, certificate);
    EXPECT_EQ(out.str(),
              "\r    Subject:              : CN=example\n"
              "    Issuer:               : CN=root\n"
              "    Serial number:        : 01AB\n"
              "    Valid from:           : 2021-03-04 05:06:07\n"
              "    Expires on:           : 2021-03-04 05:06:08\n"
              "    SHA-256 fingerprint:  : AA:BB\n");
}

TEST_F(PrinterTest, BackupObjectEscapesControlCharacters) {
    qel::BackupItem item;
    item.objectId = 42;
    // Holds a real tab, one backslash and a real newline. The controls are printed as \t and \n
    // while the backslash is not doubled, so the output alone cannot tell an escape from a
    // backslash that was in the name.
    item.fileName = u"/tmp/a\tb\\c\nd";
    item.dangerLevel = qel::types::DangerLevel::High;
    item.detectType = qel::types::DetectType::Trojware;
    item.detectName = "EICAR-Test-File";
    item.compoundObject = true;
    item.addTime = kFrameworkTime;
    item.fileSize = 68;
    std::ostringstream out;
    PrintBackupObject(out, item);
    EXPECT_EQ(out.str(),
              "ObjectId: 42\n"
              "    FileName                 : /tmp/a\\tb\\c\\nd\n"
              "    DangerLevel              : High\n"
              "    DetectType               : Trojware\n"
              "    DetectName               : EICAR-Test-File\n"
              "    CompoundObject           : Yes\n"
              "    AddTime                  : 2021-03-04 05:06:07\n"
              "    FileSize                 : 68\n");
}

TEST_F(PrinterTest, BackupObjectLeavesOutUnnamedEnumValues) {
    qel::BackupItem item;
    item.fileName = u"f";
    // 99 has no name in either enum, so both texts are empty and their rows disappear. DetectName,
    // left unset, goes the same way. False and zero are real values and are printed as "No" and 0.
    item.dangerLevel = static_cast<qel::types::DangerLevel::Type>(99);
    item.detectType = static_cast<qel::types::DetectType::Type>(99);
    item.addTime = kFrameworkTime;
    std::ostringstream out;
    PrintBackupObject(out, item);
    EXPECT_EQ(out.str(),
              "ObjectId: 0\n"
              "    FileName                 : f\n"
              "    CompoundObject           : No\n"
              "    AddTime                  : 2021-03-04 05:06:07\n"
              "    FileSize                 : 0\n");
}

// The name becomes the suffix of the generated test's name. The state is a plain number so that a
// row can hold one outside the printer's table of names.
struct TaskCase {
    const char* name;
    const char16_t* taskName;
    const char16_t* displayName;
    const char16_t* taskType;
    uint32_t state;
    const char* text;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from PrinterTest.
class TaskInfoTest : public PrinterTest, public ::testing::WithParamInterface<TaskCase> {};

TEST_P(TaskInfoTest, PrintsNameIdTypeAndState) {
    qel::core::TaskInfo task;
    task.taskId = 7;
    task.taskName = GetParam().taskName;
    task.displayName = GetParam().displayName;
    task.taskType = GetParam().taskType;
    task.taskState = static_cast<qel::types::TaskState::Type>(GetParam().state);
    std::ostringstream out;
    PrintTaskInfo(out, task);
    EXPECT_EQ(out.str(), GetParam().text);
}

// An empty display name falls back to the task name. State 9 is printed as "Unknown", where the
// backup printer drops an unnamed value. In the C locale "é" cannot be converted: in the name it
// becomes "?", but a type containing it loses its whole row. ESC, BEL and DEL are written as \x1b,
// \a and \x7f.
INSTANTIATE_TEST_SUITE_P(
    Tasks, TaskInfoTest,
    ::testing::Values(TaskCase{"Display", u"Scan_My_Computer", u"Full scan", u"ODS", 1,
                               "Name: Full scan\n    ID     : 7\n    Type   : ODS\n    State  : Started\n"},
                      TaskCase{
                          "NoDisplayName", u"Scan_My_Computer", u"", u"ODS", 6,
                          "Name: Scan_My_Computer\n    ID     : 7\n    Type   : ODS\n    State  : Stopped\n"},
                      TaskCase{"StateOutsideTable", u"T", u"", u"Update", 9,
                               "Name: T\n    ID     : 7\n    Type   : Update\n    State  : Unknown\n"},
                      TaskCase{"TypeNotInLocale", u"T\u00e9", u"", u"O\u00e9", 3,
                               "Name: T?\n    ID     : 7\n    State  : Suspended\n"},
                      TaskCase{"ControlCharacters", u"T", u"Scan\u001b[31mRED\u0007", u"O\u001b\u007fS", 6,
                               "Name: Scan\\x1b[31mRED\\a\n    ID     : 7\n    Type   : O\\x1b\\x7fS\n"
                               "    State  : Stopped\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrinterTest, TimesBefore1601CannotBePrinted) {
    try {
        // The boundary lies between -2, which throws, and -1, which still prints as the start of
        // 1601. The message shows the value as unsigned 64-bit: -2 appears as 2^64 - 2, that is
        // 18446744073709551614.
        LocalDateTimeText(-2);
        ADD_FAILURE() << "printed";
    } catch (const ozu::datetime::TimeSystemError& e) {
        EXPECT_EQ(e.GetResult(), ozu::eInvalidArgument);
        EXPECT_EQ(ozu::text::Utf16ToMultibyte(e.Message()),
                  "Invalid utc timestamp for posix platform 18446744073709551614");
    }
    EXPECT_EQ(LocalDateTimeText(-1), "1601-01-01 00:00:00");
}

}  // namespace
