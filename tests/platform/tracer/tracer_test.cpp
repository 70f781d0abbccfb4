/*
 * Runs a real tracer against a log file in a temporary folder and checks which levels it lets
 * through, how its lines look and where they go. A test traces through OZU_TRACE or asks for a
 * record buffer directly, then reads back the file, or the entries kept by a channel installed
 * through the configurator interface. The file is read while the tracer is still open, so a line
 * must have reached it by the time the trace call returns.
 */
#include "platform/tracer/tracer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ozu/system/datetime/posix/datetime.h"

namespace platform {
namespace {

// A channel that keeps the entries it is given.
class KeepingChannel : public ozu::object::Ifaces<ozu::tracer::IChannel> {
public:
    struct Kept {
        std::string text;
        uint32_t level;
        uint64_t threadId;
        int64_t timestamp;
    };

    result_t Write(const ozu::tracer::TraceEntry& entry) override {
        std::lock_guard lock(m_mutex);
        // The entry gives its text as a begin and an end pointer, so the characters are copied
        // into a string that the channel owns.
        m_entries.push_back({std::string(entry.messageBegin, entry.messageEnd), entry.level, entry.threadId,
                             entry.timestamp});
        return ozu::sOk;
    }

    // Returns a copy made under the lock, so the caller can go through it while other threads
    // still write.
    std::vector<Kept> Entries() {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<Kept> m_entries;
};

ozu::objptr_t<KeepingChannel> NewChannel() {
    // With false the pointer takes over the reference the new object starts with instead of adding
    // one; the count checked in InstalledChannelReceivesTheEntries depends on this.
    return ozu::objptr_t<KeepingChannel>(new ozu::Object<KeepingChannel, ozu::SimpleObjectFactory>(), false);
}

class TracerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/tracer_test.XXXXXX";
        m_folder = mkdtemp(pattern);
        m_path = m_folder + "/trace.log";
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the file has to go first. Where a test created no
        // file, unlink fails without effect.
        unlink(m_path.c_str());
        rmdir(m_folder.c_str());
    }

    ozu::objptr_t<ozu::ITracer> NewTracer(uint32_t level) {
        ozu::objptr_t<ozu::ITracer> tracer;
        EXPECT_EQ(CreateTracer({level, m_path}, tracer.Ref()), ozu::sOk);
        return tracer;
    }

    static ozu::objptr_t<ozu::tracer::ITracerConfigurator> ConfiguratorOf(
        const ozu::objptr_t<ozu::ITracer>& tracer) {
        ozu::objptr_t<ozu::tracer::ITracerConfigurator> configurator;
        EXPECT_EQ(tracer.QueryInterface(configurator.Ref()), ozu::sOk);
        return configurator;
    }

    std::vector<std::string> FileLines() const {
        // A file that cannot be opened gives an empty list, the same as an empty file.
        std::ifstream file(m_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::string m_folder;
    std::string m_path;
};

TEST_F(TracerTest, GrantsBuffersUpToItsLevel) {
    ozu::objptr_t<ozu::ITracer> tracer = NewTracer(ozu::eTraceInfo);
    // The tracer's level is 700, so 700 is the last level granted and 701 the first refused. A
    // negative level is refused although it is below the limit.
    for (const int32_t level : {0, 300, 700, 701, 800, 1000, -1}) {
        ozu::detail::TraceRecord record;
        const result_t result = tracer->GetRecordBuffer(level, &record, 512);
        const bool traced = level >= 0 && level <= 700;
        EXPECT_EQ(result, traced ? ozu::sOk : ozu::sFalse) << level;
        EXPECT_EQ(record.buffer != nullptr, traced) << level;
        // A refused request leaves the buffer null, so only granted buffers are submitted.
        if (record.buffer != nullptr) {
            tracer->SubmitRecord(record.buffer, 0);
        }
    }
    // The level can change on a live tracer: 800 was refused in the loop above and is granted from
    // here on.
    ConfiguratorOf(tracer)->SetTracerLevel(800);
    EXPECT_EQ(ConfiguratorOf(tracer)->GetTracerLevel(), 800u);
    ozu::detail::TraceRecord record;
    EXPECT_NE(ozu::detail::BeginTrace(record, tracer.get(), ozu::eTraceDebug), nullptr);
    tracer->SubmitRecord(record.buffer, 0);
}

TEST_F(TracerTest, WritesLinesToItsFileWithTimeThreadAndTag) {
    ozu::objptr_t<ozu::ITracer> tracer = NewTracer(ozu::eTraceInfo);
    OZU_TRACE(tracer.get(), ozu::eTraceInfo, "Started " << 42);
    OZU_TRACE(tracer.get(), ozu::eTraceError, "Cannot open");
    OZU_TRACE(tracer.get(), ozu::eTraceDebug, "not traced");
    const std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string tid = std::to_string(gettid());
    // Raw strings keep the backslashes for the regular expression: date, time with three decimals,
    // tab, id of the calling thread, tab.
    const std::regex head(R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\t)" + tid + R"(\t)");
    EXPECT_TRUE(std::regex_search(lines[0], head)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("\tINF\tStarted 42")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("\tERR\tCannot open")) << lines[1];
}

TEST_F(TracerTest, LongLinesGrowTheirBufferWithoutLosingText) {
    ozu::objptr_t<ozu::ITracer> tracer = NewTracer(ozu::eTraceInfo);
    // Three pieces and two bars make 902 characters; comparing them exactly shows text dropped or
    // repeated where the buffer grew.
    const std::string piece(300, 'x');
    OZU_TRACE(tracer.get(), ozu::eTraceInfo, piece << "|" << piece << "|" << piece);
    const std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("\t" + piece + "|" + piece + "|" + piece));
}

TEST_F(TracerTest, InstalledChannelReceivesTheEntries) {
    ozu::objptr_t<ozu::ITracer> tracer = NewTracer(ozu::eTraceDebug);
    ozu::objptr_t<ozu::tracer::ITracerConfigurator> configurator = ConfiguratorOf(tracer);
    ozu::objptr_t<ozu::tracer::IChannel> none;
    ASSERT_EQ(configurator->GetTracerChannel(none.Ref()), ozu::sOk);
    EXPECT_FALSE(none);

    ozu::objptr_t<KeepingChannel> channel = NewChannel();
    ASSERT_EQ(configurator->SetTracerChannel(channel.get()), ozu::sOk);
    ozu::objptr_t<ozu::tracer::IChannel> installed;
    ASSERT_EQ(configurator->GetTracerChannel(installed.Ref()), ozu::sOk);
    EXPECT_EQ(installed.get(), channel.get());
    // Drops the reference GetTracerChannel handed out; otherwise the count checked at the end
    // would be one too high.
    installed.reset();

    // Taken before the trace call and shifted by the epoch offset onto the scale of the entry's
    // timestamp, so it is a lower bound for it.
    const int64_t before = ozu::datetime::GetSystemTime() + ozu::datetime::kPosixEpochTicks;
    OZU_TRACE(tracer.get(), ozu::eTraceDebug, "to the channel");
    const std::vector<KeepingChannel::Kept> entries = channel->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "to the channel");
    EXPECT_EQ(entries[0].level, 800u);
    EXPECT_EQ(entries[0].threadId, static_cast<uint64_t>(gettid()));
    EXPECT_GE(entries[0].timestamp, before);
    EXPECT_TRUE(FileLines().empty());

    // Removing the channel gives the tracer's reference back and lines go to the file again.
    ASSERT_EQ(configurator->SetTracerChannel(nullptr), ozu::sOk);
    // AddRef returns the new count, so 2 means that only the test's own reference was left. The
    // Release below undoes this probe.
    EXPECT_EQ(channel->AddRef(), 2u);
    channel->Release();
    OZU_TRACE(tracer.get(), ozu::eTraceDebug, "to the file");
    EXPECT_EQ(FileLines().size(), 1u);
}

TEST_F(TracerTest, ManyThreadsWriteWholeLines) {
    ozu::objptr_t<ozu::ITracer> tracer = NewTracer(ozu::eTraceInfo);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it; the tracer can be
        // captured by reference because the threads are joined before it goes.
        threads.emplace_back([&tracer, t] {
            for (int i = 0; i < 200; ++i) {
                OZU_TRACE(tracer.get(), ozu::eTraceInfo,
                          "thread " << t << " line " << i << " " << std::string(100, 'a' + t));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The back reference asks for 99 more of the captured letter, 100 in all, and regex_match must
    // cover the whole line, so a torn or mixed line fails. Thread 3 writes the letter d, and d
    // minus a is 3 again.
    const std::regex whole(R"(.*\tINF\tthread (\d) line \d+ ([a-h])\2{99})");
    std::vector<int> perThread(8, 0);
    for (const std::string& line : FileLines()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        EXPECT_EQ(match[2].str()[0] - 'a', std::stoi(match[1].str()));
        ++perThread[std::stoi(match[1].str())];
    }
    // With 200 lines from each of the 8 threads, a lost or doubled line shows up in its thread's
    // count.
    EXPECT_EQ(perThread, std::vector<int>(8, 200));
}

TEST_F(TracerTest, UnwritableFileFailsCreation) {
    ozu::objptr_t<ozu::ITracer> tracer;
    EXPECT_EQ(CreateTracer({700, m_folder + "/missing/trace.log"}, tracer.Ref()),
              ozu::ResultFromErrno(ENOENT));
    EXPECT_FALSE(tracer);
}

}  // namespace
}  // namespace platform
