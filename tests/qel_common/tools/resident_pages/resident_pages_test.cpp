/*
 * Checks that ReleaseReadOnlyFilePages drops resident pages of read-only file mappings and leaves
 * others alone. It takes the text of /proc/self/smaps as input, so the tests pass either a fresh
 * snapshot from Smaps or a made-up text. For real mappings the effect is measured with ResidentKb
 * before the pages are read again, since reading brings them back.
 */
#include "qel_common/tools/resident_pages/resident_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace qel::tools {
namespace {

constexpr std::size_t kPages = 16;

// A snapshot of the moment: after a mapping has changed or pages have been released, it must be
// read again.
std::string Smaps() {
    std::ifstream file("/proc/self/smaps");
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The Rss of the mapping that starts at address, in kB; -1 when there is none.
long ResidentKb(const void* address) {
    std::istringstream smaps(Smaps());
    char header[32];
    // Header lines begin with the start address in lower-case hex without 0x, followed by a dash,
    // as in "7f0000000000-".
    std::snprintf(header, sizeof header, "%lx-", reinterpret_cast<unsigned long>(address));
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        // Tells a mapping's header from its fields. In a header a dash comes before the first
        // blank and the first colon after it, in the device number; in "Rss:   4 kB" the colon
        // comes first.
        if (line.find('-') < line.find(' ') && line.find(':') > line.find(' ')) {
            // Turns false again at the next header, so the Rss of a later mapping is not taken for
            // this one.
            inside = line.rfind(header, 0) == 0;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            // Skips the four characters of "Rss:"; atol then passes over the blanks and stops
            // before "kB".
            return std::atol(line.c_str() + 4);
        }
    }
    return -1;
}

// A file of kPages pages, page i filled with the byte 'a' + i, mapped privately.
class FileMapping : public ::testing::Test {
protected:
    void SetUp() override {
        m_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        m_fd = ::mkstemp(m_path);
        ASSERT_GE(m_fd, 0);
        for (std::size_t i = 0; i < kPages; ++i) {
            const std::string page(m_page, static_cast<char>('a' + i));
            ASSERT_EQ(::write(m_fd, page.data(), page.size()), static_cast<ssize_t>(page.size()));
        }
    }
    void TearDown() override {
        ::close(m_fd);
        ::unlink(m_path);
    }

    // Returns null on failure. The caller unmaps the result; TearDown only closes and removes the
    // file.
    char* Map(int protection) {
        void* mapped = ::mmap(nullptr, kPages * m_page, protection, MAP_PRIVATE, m_fd, 0);
        return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    }

    // Reads every page, so that all are resident; the sum of their first bytes.
    int Touch(const char* mapped) const {
        int sum = 0;
        for (std::size_t i = 0; i < kPages; ++i) {
            // The volatile read keeps the compiler from dropping the access that makes the page
            // resident. With the bytes 'a' to 'p' the sum is 16 * 97 + 120 = 1672.
            sum += *static_cast<const volatile char*>(mapped + i * m_page);
        }
        return sum;
    }

    std::size_t m_page = 0;
    char m_path[32] = "/tmp/resident_pages_XXXXXX";
    int m_fd = -1;
};

TEST_F(FileMapping, ReadOnlyPagesGoAndComeBackFromTheFile) {
    char* const mapped = Map(PROT_READ);
    ASSERT_NE(mapped, nullptr);
    const int sum = Touch(mapped);
    ASSERT_GT(ResidentKb(mapped), 0);

    const ReleasedPages released = ReleaseReadOnlyFilePages(Smaps());
    // At least one, because the snapshot covers the whole test process, whose own program and
    // libraries may be released as well.
    EXPECT_GE(released.mappings, 1u);
    // Must come before the second Touch, which makes the pages resident again.
    EXPECT_EQ(ResidentKb(mapped), 0);
    EXPECT_EQ(Touch(mapped), sum);
    // Page 3 holds 'a' + 3, so it came back from the right place in the file.
    EXPECT_EQ(mapped[3 * m_page], 'd');
    ::munmap(mapped, kPages * m_page);
}

// A written page of a private mapping exists nowhere else (as relocated data, made read-only after
// its relocation): it stays, also once the mapping has no write access.
TEST_F(FileMapping, APrivatelyWrittenMappingIsLeftAlone) {
    char* const mapped = Map(PROT_READ | PROT_WRITE);
    ASSERT_NE(mapped, nullptr);
    Touch(mapped);
    // The file has 'f' in page 5. If the page were dropped, 'f' would return in place of 'Z'.
    mapped[5 * m_page] = 'Z';
    // From here on the mapping looks like a read-only file mapping; only its anonymous page shows
    // that it was written.
    ASSERT_EQ(::mprotect(mapped, kPages * m_page, PROT_READ), 0);
    const long before = ResidentKb(mapped);

    (void)ReleaseReadOnlyFilePages(Smaps());
    EXPECT_EQ(mapped[5 * m_page], 'Z');
    EXPECT_EQ(ResidentKb(mapped), before);
    ::munmap(mapped, kPages * m_page);
}

TEST(ReleaseReadOnlyFilePages, TakesNothingFromAnonymousOrWritableMappings) {
    // Each of the three mappings fails for another reason: the first is writable and anonymous,
    // the second is read-only but has no file behind it, and the third has a file but is writable.
    const std::string smaps =
        "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
        "Rss:                   4 kB\n"
        "Anonymous:             4 kB\n"
        "7f0000002000-7f0000003000 r--p 00000000 00:00 0                          [vvar]\n"
        "Rss:                   4 kB\n"
        "Anonymous:             0 kB\n"
        "7f0000004000-7f0000005000 rw-p 00000000 08:01 42                         /usr/lib/x.so\n"
        "Rss:                   4 kB\n"
        "Anonymous:             0 kB\n";
    const ReleasedPages released = ReleaseReadOnlyFilePages(smaps);
    EXPECT_EQ(released.mappings, 0u);
    EXPECT_EQ(released.residentKb, 0u);
}

}  // namespace
}  // namespace qel::tools
