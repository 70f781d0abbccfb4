/*
 * Checks the functions that turn numeric scan codes into event kinds and readable texts. Each test
 * walks a table of inputs and expected results and names the failing input in its message. The
 * tables hold unmapped codes beside the mapped ones, so that the fallback result is pinned down as
 * well. The last test needs real files, because the reason it expects depends on what the path
 * points to and not on the code alone.
 */
#include "product_bl/scan_events_observer/scan_event_texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "ozu/text/convert.h"
#include "tests/support/temp_folder.h"

namespace qel {
namespace {

std::string Narrow(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

TEST(ScanEventTextsTest, EngineObjectTypesMapToEventObjectKinds) {
    const struct {
        std::uint32_t engine;
        std::uint32_t kind;
    } cases[] = {
        {0, 0},        {0x2001, 1}, {0x2002, 2}, {0x5001, 4},     {0x5002, 5},   {0x6000, 6},
        {0x6001, 7},   {0x6002, 8}, {0x6003, 9}, {0x10001, 10},   {0x10002, 11}, {0x5004, 12},
        {0x10006, 13}, {0x3001, 0}, {0x5003, 0}, {0xFFFFFFFF, 0},
    };
    // A type without a kind of its own gives 0: 0x5003 does, though its neighbours 0x5002 and
    // 0x5004 give 5 and 12. Kinds don't follow the numeric order of the types.
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(ToObjectNameType(c.engine)), c.kind) << std::hex << c.engine;
    }
}

TEST(ScanEventTextsTest, SkipReasons) {
    const struct {
        std::uint64_t code;
        const char* text;
    } cases[] = {
        {1, "filesize restriction"},
        {2, "filetype restriction"},
        {3, "excluded by mask"},
        {4, "timeout"},
        {5, "no permission"},
        {6, "not found"},
        {7, "skipped"},
        {8, "buddy"},
        {9, "locked"},
        {10, "already scanned"},
        {12, "engine unavailable"},
        {0, "unknown reason"},
        {11, "unknown reason"},
        {13, "unknown reason"},
        {~std::uint64_t{0}, "unknown reason"},
        // Compared unsigned: the low word of a wider code is not the code.
        {(std::uint64_t{1} << 32) | 7, "unknown reason"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(SkipReasonToText(c.code)), c.text) << c.code;
    }
}

TEST(ScanEventTextsTest, ProcessingErrors) {
    const struct {
        std::int64_t code;
        const char* text;
    } cases[] = {
        {1, "none"},
        {2, "noncurable"},
        {3, "locked"},
        {4, "reponly"},
        {5, "no permission"},
        {6, "cancelled"},
        {7, "write protect"},
        {8, "task stopped"},
        {9, "postponed"},
        {10, "nonoverwritable"},
        {12, "copy failed"},
        {13, "write error"},
        {14, "out of space"},
        {15, "read error"},
        {16, "device not ready"},
        {17, "object not found"},
        {18, "write not supported"},
        {19, "cannot backup"},
        {20, "system critical object"},
        {21, "already processed"},
        {22, "exception"},
        {23, "stack overflow"},
        {24, "scan error"},
        {25, "engine unavailable"},
        {static_cast<std::int32_t>(0x800000CB), "write error"},
        {static_cast<std::int32_t>(0x800000CA), "read error"},
        {static_cast<std::int32_t>(0x80000060), "exception"},
        // The result codes unwidened are no rows.
        {0x800000CB, "unexpected"},
        {0, "unexpected"},
        {11, "unexpected"},
        {-1, "unexpected"},
    };
    // The code is a signed 64-bit value, so a result code matches once it has gone through int32:
    // 0x800000CB becomes -2147483445 and gives "write error". Passed as it stands it is
    // 2147483851, which has no text.
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(ProcessingErrorToText(nullptr, c.code)), c.text) << c.code;
    }
}

TEST(ScanEventTextsTest, NotProcessedReasonFollowsTheObjectKind) {
    vorn_test::TempFolder folder;
    const std::string empty = folder.Write("empty", "");
    const std::string full = folder.Write("full", "content");
    const std::string fifo = (folder / "fifo").string();
    // Nothing opens the other end of this FIFO, so a check that opened it for a blocking read
    // would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (folder / "missing").string();

    const struct {
        const char16_t* text;
        std::uint64_t code;
        std::string path;
        const char* reason;
    } cases[] = {
        {u"", 7, empty, "filesize restriction"},
        {u"out of memory", 7, empty, "filesize restriction"},
        {u"", 7, fifo, "filetype restriction"},
        {u"", 7, "/proc/self/status", "filetype restriction"},
        {u"", 7, "/dev/null", "filetype restriction"},
        {u"", 7, full, "skipped"},
        {u"out of memory", 7, full, "out of memory"},
        {u"", 11, missing, "unknown reason"},
        {u"", 3, "", "excluded by mask"},
    };
    // An empty regular file or a special one decides the reason by itself, even over the text "out
    // of memory". For a file with content the given text comes first, and with no text the code
    // does: 7 gives "skipped". A missing or empty path leaves the code to decide too.
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(GetNotProcessedReason(nullptr, ozu::types::string16_t(c.text), c.code, c.path)),
                  c.reason)
            << c.path;
    }
}

}  // namespace
}  // namespace qel
