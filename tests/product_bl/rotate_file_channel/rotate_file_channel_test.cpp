/*
 * Runs RotateFileChannel on real files in a temporary folder and reads them back. Entries go to a
 * main file named by process and time and, while it is enabled, to a start-up log. Once the main
 * file passes its size limit, another thread opens the next one, so the tests poll the folder with
 * a deadline instead of expecting the new file at once. The channel takes its time from TestClock,
 * which makes names and headers predictable and lets a test stop that thread half-way. Expected
 * texts assume the fixture's zone and time unless a test changes them.
 */
#include "product_bl/rotate_file_channel/rotate_file_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

namespace fs = std::filesystem;
using ozu::datetime::kPosixEpochTicks;
using ozu::datetime::kTicksPerSecond;

// 2024-03-01 10:00:05 UTC.
constexpr int64_t kNow = 1709287205 * kTicksPerSecond;
// A time whose calendar fields cannot be had (before 1601).
constexpr int64_t kUnshowableTime = -kPosixEpochTicks - 400 * 86400 * kTicksPerSecond;
const std::string kPid = std::to_string(::getpid());

// The channel's clock: a settable time, and a gate at which every thread but the test's waits while
// it is closed, so that a rotation can be held half-way.
class TestClock {
public:
    // The test's own thread passes straight through. Another thread is counted and announced first
    // and then waits for the gate, so a test can learn that a rotation has arrived while it is
    // still held. The time is read after the wait, so a value set in the meantime is the one
    // returned.
    static int64_t Now() {
        std::unique_lock lock(s_mutex);
        if (std::this_thread::get_id() != s_testThread) {
            ++s_otherThreadCalls;
            s_changed.notify_all();
            s_changed.wait(lock, [] { return s_open; });
        }
        return s_now;
    }
    // Has to run on the test's thread and before a channel exists, since it records which thread
    // may pass the gate.
    static void Reset() {
        std::lock_guard lock(s_mutex);
        s_now = kNow;
        s_open = true;
        s_otherThreadCalls = 0;
        s_testThread = std::this_thread::get_id();
    }
    static void Set(int64_t now) {
        std::lock_guard lock(s_mutex);
        s_now = now;
    }
    static void Hold() {
        std::lock_guard lock(s_mutex);
        s_open = false;
    }
    static void Release() {
        std::lock_guard lock(s_mutex);
        s_open = true;
        s_changed.notify_all();
    }
    static int OtherThreadCalls() {
        std::lock_guard lock(s_mutex);
        return s_otherThreadCalls;
    }
    // True once a thread other than the test's asked for the time (deadline: 10 s).
    static bool WaitForOtherThread() {
        // Waits on the count and not on the notification, so a call made before the wait began is
        // not missed. The count runs from Reset, so the wait speaks of a new rotation only if
        // there was no earlier one in the test.
        std::unique_lock lock(s_mutex);
        return s_changed.wait_for(lock, std::chrono::seconds(10), [] { return s_otherThreadCalls > 0; });
    }

private:
    static inline std::mutex s_mutex;
    // Serves two conditions, the gate and the count of calls, so the notifications wake all
    // waiters and each checks its own.
    static inline std::condition_variable s_changed;
    static inline int64_t s_now = kNow;
    static inline bool s_open = true;
    static inline int s_otherThreadCalls = 0;
    static inline std::thread::id s_testThread;
};

// A file that cannot be opened reads as an empty text. The polling loops rely on this when a file
// vanishes between listing and reading.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A final line feed adds no empty line. The header ends in two line feeds and therefore counts as
// two lines, the second one empty.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Header(const std::string& utc, const std::string& local) {
    return "QLT TRACE FILE\t  UTC time: " + utc + "  Local time: " + local + "  PID: " + kPid + "\n\n";
}

// Fits only files closed while the clock stands at kNow in the zone UTC.
const std::string kTrailer = "End of trace file, local time: 2024-03-01 10:00:05\n";

// A folder of its own for each test, the zone UTC, the test clock at kNow and the usual file mask.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rotate_file_channel_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // Fixed so that the permissions of new files do not depend on the environment. The former
        // mask is kept for TearDown.
        m_mask = ::umask(022);
        SetZone("UTC0");
        TestClock::Reset();
    }
    void TearDown() override {
        // Opens the gate first, so that a test that failed while holding a rotation leaves no
        // thread waiting.
        TestClock::Release();
        ::umask(m_mask);
        SetZone(nullptr);
        fs::remove_all(m_folder);
    }

    // The C library picks up a changed TZ reliably only after tzset.
    static void SetZone(const char* zone) {
        if (zone == nullptr) {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", zone, 1);
        }
        ::tzset();
    }

    // An empty folder argument stands for the fixture's own folder. The default limit of 500 MB is
    // far beyond what these tests write, so rotation tests pass 1.
    ozu::objptr_t<RotateFileChannel> NewChannel(uint32_t level, bool startupLog, int64_t maxSizeMb = 500,
                                                uint32_t fileCount = 5, const fs::path& folder = {}) {
        const std::string path = (folder.empty() ? m_folder : folder).string();
        return RotateFileChannel::Create(ozu::types::string8_t(path.c_str()), fileCount, maxSizeMb, level,
                                         startupLog, &TestClock::Now);
    }

    // The names of the main trace files in the folder, in name order.
    std::vector<std::string> MainFiles() const {
        // Digits must follow the first dot, which leaves out vorn_startup.log.
        static const std::regex pattern(R"(^vorn\.[0-9]+\..*\.log$)");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, pattern)) {
                names.push_back(name);
            }
        }
        // A directory is listed in no particular order. After sorting, a name without a counter
        // comes before the same name with "_0001", because a dot sorts before an underscore, so
        // index 0 is the first file of a second.
        std::sort(names.begin(), names.end());
        return names;
    }
    // at() throws if there is no such file, which fails the test instead of reading past the end.
    std::string Main(size_t index = 0) const { return ReadFile(m_folder / MainFiles().at(index)); }
    std::string Startup() const { return ReadFile(m_folder / "vorn_startup.log"); }

    // Waits until the folder holds count main files, the last with its header (deadline: 10 s).
    bool WaitForMainFiles(size_t count) const {
        for (int i = 0; i < 10000; ++i) {
            const auto names = MainFiles();
            // A new file appears before its header is complete, so the empty line that ends the
            // header is awaited too.
            if (names.size() == count &&
                ReadFile(m_folder / names.back()).find("\n\n") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Waits until the file ends with the text (deadline: 10 s).
    static bool WaitForEnding(const fs::path& path, const std::string& ending) {
        for (int i = 0; i < 10000; ++i) {
            if (ReadFile(path).ends_with(ending)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    fs::path m_folder;
    mode_t m_mask = 022;
};

// An entry of the given text and level, traced at kNow + 0.123 s.
struct Line {
    explicit Line(std::string text, uint32_t level = 700, uint64_t threadId = 7) : text(std::move(text)) {
        // The entry points into this object's text and does not own it. The member is named
        // through this, because the parameter of the same name has already been moved from.
        entry.messageBegin = this->text.data();
        entry.messageEnd = this->text.data() + this->text.size();
        entry.threadId = threadId;
        // The test clock counts from the POSIX epoch and an entry from an earlier one, hence the
        // added offset. At ten million ticks a second, 1230000 ticks are the 0.123 s seen in the
        // expected lines.
        entry.timestamp = kNow + kPosixEpochTicks + 1230000;
        entry.level = level;
    }
    // A copy would keep pointing into the text of the original.
    Line(const Line&) = delete;

    std::string text;
    ozu::tracer::TraceEntry entry;
};

struct ZoneCase {
    const char* zone;
    const char* fileTime;  // local time in the name
    const char* localTime;
};

// In a TZ value the sign is the opposite of the usual one. EET-2 lies two hours east, so 10:00:05
// becomes 12:00:05+02:00, and NST3:30 lies west and gives 06:30:05-03:30. The UTC part of the
// header stays the same in all three cases.
TEST_F(ChannelTest, NamesTheMainFileByPidAndLocalTimeAndBeginsItWithTheHeader) {
    const ZoneCase cases[] = {
        {"UTC0", "2024-03-01T100005", "2024-03-01 10:00:05Z"},
        {"EET-2", "2024-03-01T120005", "2024-03-01 12:00:05+02:00"},
        {"NST3:30", "2024-03-01T063005", "2024-03-01 06:30:05-03:30"},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.zone);
        SetZone(c.zone);
        auto channel = NewChannel(800, false);
        const std::string name = "vorn." + kPid + "." + c.fileTime + ".log";
        ASSERT_EQ(MainFiles(), std::vector<std::string>{name});
        // The file can be read by everyone and written by no one, while the channel writes through
        // the descriptor it already holds.
        EXPECT_EQ(fs::status(m_folder / name).permissions(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(Main(), Header("2024-03-01 10:00:05", c.localTime));
        channel.reset();
        // Each zone must find an empty folder, because the check above expects exactly one file.
        fs::remove(m_folder / name);
    }
}

TEST_F(ChannelTest, WritesOneLineAnEntryWithItsLevelName) {
    struct LevelCase {
        uint32_t level;
        const char* name;
    };
    const LevelCase cases[] = {{0, "NON"},   {100, "ALW"}, {200, "CRT"}, {300, "ERR"},
                               {400, "DNG"}, {500, "WRN"}, {600, "IMP"}, {700, "INF"},
                               {800, "DBG"}, {900, "PRN"}, {1000, "ANY"}};
    // The channel's level is as high as the highest entry level, so none of the lines is filtered
    // out.
    auto channel = NewChannel(1000, false);
    for (const LevelCase& c : cases) {
        Line line("text of " + std::string(c.name), c.level, 4242);
        EXPECT_EQ(channel->Write(line.entry), ozu::sOk);
    }
    // Read while the channel is still open: a line has to be in the file when Write returns, and
    // there is no trailer yet. That leaves the two header lines and one line for each case.
    const auto lines = Lines(Main());
    ASSERT_EQ(lines.size(), 2 + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[2 + i], std::string("2024.03.01 10:00:05.123\t4242\t") + cases[i].name +
                                    "\ttext of " + cases[i].name);
    }
}

// An entry reaches the main file if its level is not above the channel's: 700 passes at 700, 800
// does not. A channel at level 0 has no main file at all, but its start-up log still takes the
// entry.
TEST_F(ChannelTest, TheMainFileTakesLevelsUpToTheChannelsAndTheStartupLogEveryLevel) {
    struct RouteCase {
        uint32_t channelLevel;
        uint32_t entryLevel;
        bool inMain;
    };
    const RouteCase cases[] = {{700, 700, true}, {700, 800, false}, {300, 100, true}, {0, 300, false}};
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.channelLevel) + " " + std::to_string(c.entryLevel));
        auto channel = NewChannel(c.channelLevel, true);
        Line line("routed", c.entryLevel);
        channel->Write(line.entry);
        EXPECT_NE(Startup().find("\troute"), std::string::npos);
        // Tested first, because Main() throws when there is no main file.
        if (c.channelLevel == 0) {
            EXPECT_TRUE(MainFiles().empty());
        } else {
            EXPECT_EQ(Main().find("\troute") != std::string::npos, c.inMain);
        }
        // The channel is closed before its folder is emptied, so the next case starts with nothing
        // open and nothing on disk.
        channel.reset();
        fs::remove_all(m_folder);
        fs::create_directory(m_folder);
    }
}

TEST_F(ChannelTest, RotatesAfterTheLineThatPassesTheMaximumSize) {
    // 1 MB; each line is exactly 1000 bytes: a 30-byte head, the text, the line feed.
    auto channel = NewChannel(800, false, 1);
    // The head is 23 bytes of time, a tab, the one-digit thread id, a tab, three letters of level
    // and a tab, 30 in all. With 969 bytes of text and the line feed that makes 1000.
    Line line(std::string(969, 'x'));
    for (int i = 0; i < 1000; ++i) {
        channel->Write(line.entry);
    }
    // Gives a rotation that started too early the time to ask the clock. The file with its header
    // is already larger than 1,000,000 bytes here, so the header does not count towards the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(TestClock::OtherThreadCalls(), 0) << "rotation started at exactly 1,000,000 bytes";

    // The 1001st line passes the limit; the rotation is held before it names the new file.
    TestClock::Hold();
    channel->Write(line.entry);
    ASSERT_TRUE(TestClock::WaitForOtherThread());
    // The old file stays in use until the new one is ready, so these five lines must still go to
    // it.
    for (int i = 0; i < 5; ++i) {
        channel->Write(line.entry);
    }
    // Fetched while the old file is the only one, before the gate opens.
    const fs::path old = m_folder / MainFiles().at(0);
    TestClock::Release();
    ASSERT_TRUE(WaitForMainFiles(2));
    ASSERT_TRUE(WaitForEnding(old, kTrailer));

    const std::string oldText = ReadFile(old);
    const std::string header = Header("2024-03-01 10:00:05", "2024-03-01 10:00:05Z");
    // 1000 lines up to the limit, the one that passed it and five written during the rotation make
    // 1006. Any lost or repeated line would change the size.
    EXPECT_EQ(oldText.size(), header.size() + 1006 * 1000 + kTrailer.size());
    // Two files within one second: the second carries the counter.
    EXPECT_EQ(MainFiles().at(1), "vorn." + kPid + ".2024-03-01T100005_0001.log");
    EXPECT_EQ(Main(1), header);
    Line after("after the rotation");
    channel->Write(after.entry);
    EXPECT_EQ(Lines(Main(1)).back(), "2024.03.01 10:00:05.123\t7\tINF\tafter the rotation");
}

TEST_F(ChannelTest, KeepsEveryLineWhole_WhileThreadsWriteThroughRotations) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 1000;
    // A thread's line is 533 bytes, so 8000 lines come to 4,264,000 bytes and force several
    // rotations at 1 MB. The allowance of 100 files keeps any of them from being removed before
    // they are counted.
    auto channel = NewChannel(800, true, 1, 100);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The number t is captured by value, since the loop goes on changing it. The channel can
        // be captured by reference because the threads are joined before it is reset.
        writers.emplace_back([&channel, t] {
            Line line(std::string(500, static_cast<char>('a' + t)), 700, 100 + t);
            for (int i = 0; i < kLinesEach; ++i) {
                channel->Write(line.entry);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // The last reference may be a rotation's; its end closes every file with its trailer.
    channel.reset();
    const auto names = MainFiles();
    ASSERT_GE(names.size(), 3u);
    for (const auto& name : names) {
        ASSERT_TRUE(WaitForEnding(m_folder / name, "\n" + kTrailer)) << name;
    }
    // The back-reference demands 499 more of the same letter, so a line mixed from two threads
    // cannot match.
    const std::regex whole(R"(2024\.03\.01 10:00:05\.123\t(10[0-7])\tINF\t([a-h])\2{499})");
    std::vector<int> perThread(kThreads);
    for (const auto& name : names) {
        const auto lines = Lines(ReadFile(m_folder / name));
        // Skips the two header lines at the front and the trailer at the end.
        for (size_t i = 2; i + 1 < lines.size(); ++i) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(lines[i], match, whole)) << name << ": " << lines[i].substr(0, 60);
            ++perThread[std::stoi(match[1]) - 100];
        }
    }
    EXPECT_EQ(perThread, std::vector<int>(kThreads, kLinesEach));
    // Two header lines, 8000 entries and one trailer. The start-up log has passed 1 MB by then and
    // still holds every line, so it does not rotate.
    EXPECT_EQ(Lines(Startup()).size(), 2u + kThreads * kLinesEach + 1);
}

TEST_F(ChannelTest, KeepsTheCountOfMainFiles_FutureDatedOnesGoFirstThenTheOldest) {
    // The files' ages are set against the system's time and not TestClock, because the new file
    // gets its modification time from the file system.
    const std::time_t now = std::time(nullptr);
    const std::pair<const char*, long> existing[] = {
        {"vorn.11.future.log", 86400}, {"vorn.12.a.log", -86400},     {"vorn.13.b.log", -2 * 86400},
        {"vorn.14.c.log", -3 * 86400}, {"vorn.15.d.log", -4 * 86400}, {"vorn.16.oldest.log", -5 * 86400},
    };
    for (const auto& [name, offset] : existing) {
        std::ofstream(m_folder / name) << name;
        const utimbuf times{now + offset, now + offset};
        ASSERT_EQ(::utime((m_folder / name).c_str(), &times), 0);
    }
    std::ofstream(m_folder / "vorn_startup.log") << "kept";
    // Six files are there and the new one makes seven, so with a limit of five two must go. The
    // first is the file dated a day ahead, the second the one five days old. The start-up log is
    // not counted.
    auto channel = NewChannel(800, false);
    const auto kept = MainFiles();
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()),
              (std::set<std::string>{"vorn.12.a.log", "vorn.13.b.log", "vorn.14.c.log", "vorn.15.d.log",
                                     "vorn." + kPid + ".2024-03-01T100005.log"}));
    EXPECT_TRUE(fs::exists(m_folder / "vorn_startup.log"));
}

TEST_F(ChannelTest, AFileCountOfOneKeepsTheFileBeingWrittenThroughRotationsInOneSecond) {
    // Every rotation falls in the same second of the clock: the names alternate and every file ties
    // in whole seconds with the one it replaces.
    auto channel = NewChannel(800, false, 1, 1);
    Line line(std::string(969, 'x'));
    std::string previous = MainFiles().at(0);
    // With one file allowed, each rotation has to remove the old file and must not take the new
    // one for the older of the two.
    for (int rotation = 1; rotation <= 10; ++rotation) {
        SCOPED_TRACE(rotation);
        // One line more than the limit takes, which starts the next rotation.
        for (int i = 0; i < 1001; ++i) {
            channel->Write(line.entry);
        }
        std::vector<std::string> names;
        for (int i = 0; i < 10000; ++i) {
            names = MainFiles();
            // Three things have to hold together: the old file is gone, the name has changed and
            // the header is complete.
            if (names.size() == 1 && names[0] != previous &&
                ReadFile(m_folder / names[0]).find("\n\n") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(names.size(), 1u);
        ASSERT_NE(names[0], previous);
        // The new file is on disk with its header a moment before it takes the lines: until then a line
        // still goes to the file it replaces, which the count of one has removed.
        Line marker("rotation " + std::to_string(rotation));
        const std::string written = "2024.03.01 10:00:05.123\t7\tINF\trotation " + std::to_string(rotation);
        bool landed = false;
        for (int i = 0; i < 10000 && !landed; ++i) {
            // Written again on each pass, because an earlier copy may have gone to the removed
            // file. The header is known to be there, so the last line can always be taken.
            channel->Write(marker.entry);
            landed = Lines(ReadFile(m_folder / names[0])).back() == written;
            if (!landed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_TRUE(landed);
        EXPECT_EQ(MainFiles(), names);
        previous = names[0];
    }
}

TEST_F(ChannelTest, ClosingTheMainFileAtLevelZeroAndOpeningANewOneForAnotherLevel) {
    auto channel = NewChannel(800, false);
    Line line("before");
    channel->Write(line.entry);
    EXPECT_EQ(channel->SetMainLoggerTracerLevel(0), ozu::sOk);
    EXPECT_EQ(channel->GetLevel(), 0u);
    // The trailer is there as soon as the call returns; closing by level does not wait for another
    // thread.
    EXPECT_TRUE(Main(0).ends_with("\tbefore\n" + kTrailer));
    // At level 0 the write must not bring a main file back.
    channel->Write(line.entry);
    EXPECT_EQ(MainFiles().size(), 1u);

    EXPECT_EQ(channel->SetMainLoggerTracerLevel(800), ozu::sOk);
    EXPECT_EQ(channel->GetLevel(), 800u);
    // Opening again makes a new file and does not continue the closed one. The clock has not
    // moved, so the name needs the counter.
    ASSERT_EQ(MainFiles().size(), 2u);
    EXPECT_EQ(MainFiles().at(1), "vorn." + kPid + ".2024-03-01T100005_0001.log");
    EXPECT_EQ(Main(1), Header("2024-03-01 10:00:05", "2024-03-01 10:00:05Z"));
    // A level set through the framework's configurator opens and closes nothing.
    EXPECT_EQ(channel->SetLevel(0), ozu::sOk);
    EXPECT_EQ(MainFiles().size(), 2u);
    EXPECT_FALSE(Main(1).ends_with(kTrailer));
}

// At channel level 0 the start-up log works alone. What the last start left is replaced by a new
// header, and an entry of level 900 is taken nevertheless.
TEST_F(ChannelTest, TheStartupLogIsEmptiedAtEachStartAndEndsOnce) {
    std::ofstream(m_folder / "vorn_startup.log") << "lines of the last start\n";
    auto channel = NewChannel(0, true);
    EXPECT_TRUE(channel->IsStartupLoggerEnabled());
    EXPECT_EQ(Startup(), Header("2024-03-01 10:00:05", "2024-03-01 10:00:05Z"));
    Line line("during the start-up", 900);
    channel->Write(line.entry);
    EXPECT_TRUE(MainFiles().empty());

    EXPECT_EQ(channel->DisableStartupLogger(), ozu::sOk);
    EXPECT_FALSE(channel->IsStartupLoggerEnabled());
    const std::string ended = Startup();
    EXPECT_TRUE(ended.ends_with("\tPRN\tduring the start-up\n" + kTrailer));
    // Disabling twice succeeds and adds no second trailer. The write and the release after it must
    // leave the file as it was, too.
    EXPECT_EQ(channel->DisableStartupLogger(), ozu::sOk);
    channel->Write(line.entry);
    channel.reset();
    EXPECT_EQ(Startup(), ended);
}

// The log is not opened when its name is a symbolic link: the target keeps its text and the link
// stays in place. The main file is opened and used all the same.
TEST_F(ChannelTest, LeavesALinkPlantedAtTheStartupLogAlone) {
    const fs::path victim = m_folder / "victim";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, m_folder / "vorn_startup.log");
    auto channel = NewChannel(800, true);
    EXPECT_FALSE(channel->IsStartupLoggerEnabled());
    Line line("not for the victim");
    channel->Write(line.entry);
    channel.reset();
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(m_folder / "vorn_startup.log"));
    EXPECT_EQ(MainFiles().size(), 1u);
}

TEST_F(ChannelTest, AFolderThatCannotBeSearchedEndsTheNameSearch) {
    // The folder's parent is a plain file: no name can be tested, so none is tried past the first.
    std::ofstream(m_folder / "plain") << "a file";
    auto channel = NewChannel(800, true, 500, 5, m_folder / "plain" / "traces");
    EXPECT_FALSE(channel->IsStartupLoggerEnabled());
    // Opening fails here as well, but the call succeeds and the level is kept. Writing without an
    // open file is no error either.
    EXPECT_EQ(channel->SetMainLoggerTracerLevel(700), ozu::sOk);
    EXPECT_EQ(channel->GetLevel(), 700u);
    Line line("nowhere");
    EXPECT_EQ(channel->Write(line.entry), ozu::sOk);
}

TEST_F(ChannelTest, TheNameSearchEndsAfterTheCounter9999) {
    auto channel = NewChannel(800, false);
    const std::string stem = "vorn." + kPid + ".2024-03-01T100005";
    // Takes each counter a name can have, in addition to the plain name of the channel's own file.
    for (int counter = 1; counter <= 9999; ++counter) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "_%04d", counter);
        std::ofstream(m_folder / (stem + suffix + ".log"));
    }
    EXPECT_EQ(channel->SetMainLoggerTracerLevel(0), ozu::sOk);
    EXPECT_EQ(channel->SetMainLoggerTracerLevel(800), ozu::sOk);
    // The 9999 files made here and the first one. Nothing was added, and although five is the
    // limit nothing was removed, since no new file was opened.
    EXPECT_EQ(MainFiles().size(), 10000u);
    Line line("nowhere");
    channel->Write(line.entry);
    // The plain name sorts first, so this is the file closed above. Its trailer is still last, so
    // the line was not appended to it.
    EXPECT_TRUE(Main(0).ends_with(kTrailer));
}

TEST_F(ChannelTest, AFailedRotationEndsTheOldFileWithTheReasonAndStopsMainTracing) {
    const fs::path traces = m_folder / "traces";
    fs::create_directory(traces);
    auto channel = NewChannel(800, false, 1, 5, traces);
    // The folder moves away and a file takes its name: the rotation cannot test a single name.
    fs::rename(traces, m_folder / "moved");
    // The channel's open descriptor follows the renamed folder, so lines still reach the old file.
    // New names, however, now lie below a plain file and fail with ENOTDIR.
    std::ofstream(traces) << "a file";
    Line line(std::string(969, 'x'));
    for (int i = 0; i < 1001; ++i) {
        channel->Write(line.entry);
    }
    fs::path old;
    for (const auto& entry : fs::directory_iterator(m_folder / "moved")) {
        old = entry.path();
    }
    // The reason takes the place of the usual trailer, as a decimal errno value.
    ASSERT_TRUE(WaitForEnding(old, "Cannot create file: " + std::to_string(ENOTDIR) + "\n"));
    const auto size = fs::file_size(old);
    // After the failure neither a write nor the release may touch the file again.
    channel->Write(line.entry);
    channel.reset();
    EXPECT_EQ(fs::file_size(old), size);
}

TEST_F(ChannelTest, ATimeThatCannotBeShownInTheRotationThreadEndsItAsAFailedRotation) {
    auto channel = NewChannel(800, false, 1);
    const fs::path old = m_folder / MainFiles().at(0);
    // Set after the channel has opened its first file, so it is the rotation thread that meets
    // this time. The entries bring their own timestamps and are written normally.
    TestClock::Set(kUnshowableTime);
    Line line(std::string(969, 'x'));
    for (int i = 0; i < 1001; ++i) {
        channel->Write(line.entry);
    }
    // This failure is no errno value, and the code is written in hexadecimal.
    ASSERT_TRUE(WaitForEnding(old, "Cannot create file: 0x80000046\n"));
    EXPECT_EQ(MainFiles().size(), 1u);
    channel->Write(line.entry);
    EXPECT_TRUE(ReadFile(old).ends_with("0x80000046\n"));

    // Opened again, the main file rotates again.
    TestClock::Set(kNow);
    // The level is the one the channel already had, and setting it still opens a new file after
    // the failed rotation.
    EXPECT_EQ(channel->SetMainLoggerTracerLevel(800), ozu::sOk);
    ASSERT_EQ(MainFiles().size(), 2u);
    // The size is counted afresh for the new file, so again 1001 lines are needed. The third file
    // shows that the earlier failure does not block later rotations.
    for (int i = 0; i < 1001; ++i) {
        channel->Write(line.entry);
    }
    EXPECT_TRUE(WaitForMainFiles(3));
}

}  // namespace
}  // namespace qel
