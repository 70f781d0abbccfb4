// In the sandbox (it mounts a small tmpfs): the storer while its storage is full keeps at most
// kMaxUnwrittenRows rows in memory, drops the oldest beyond them and counts them in the trace, and
// writes what it kept once there is space again.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ozu/trace/recording_tracer.h"
#include "storer_harness.h"
#include "test_database.h"

namespace {

namespace N = qel::types;
namespace fs = std::filesystem;

// Looks for the text anywhere in a line, so that a message is found whatever stands in front of
// it.
bool Traced(const ozu::RecordingTracer& tracer, const std::string& text) {
    for (const auto& line : tracer.Lines()) {
        if (line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(FullStorage, KeepsTheNewestRowsInMemoryAndWritesThemWhenThereIsSpaceAgain) {
    // Mounting a file system needs root, so without it the test is skipped rather than failed.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the sandbox";
    }
    vorn_test::ScratchDirectory scratch;
    const std::string storage = scratch.File("storage");
    fs::create_directory(storage);
    // A file system of 16 MB of its own can be filled quickly and leaves the rest of the machine
    // with its space.
    ASSERT_EQ(::mount("vorn-full-test", storage.c_str(), "tmpfs", 0, "size=16m"), 0);
    const std::string database = storage + "/events.db";
    const std::string filler = storage + "/filler";

    ozu::RecordingTracer tracer{ozu::eTraceWarning};
    {
        vorn_test::StorerHarness harness(&tracer);
        harness.receiver.keepEvents = false;
        // The offline folder lies outside the mount and is not affected when that fills up.
        fs::create_directory(scratch.File("offline"));
        // Started while there is still room, so the database is created properly before the space
        // runs out.
        ASSERT_EQ(harness.Start(database, {scratch.File("offline"), ::getuid()}), ozu::sOk);
        {
            std::ofstream fill(filler, std::ios::binary);
            const std::string block(65536, '\0');
            // Writes blocks of 64 KB until one fails and turns the stream false. The file is
            // closed at the end of the scope, before the first event is published.
            while (fill.write(block.data(), block.size())) {
            }
        }
        // 150 more than can be kept. Ids are given to dropped events too, so 0 to 149 are lost and
        // the 10000 rows from 150 to 10149 are written in the end.
        constexpr std::size_t kEvents = qel::EventStorer::kMaxUnwrittenRows + 150;
        for (std::size_t i = 0; i < kEvents; ++i) {
            qel::Event event(N::EventName::TaskStateChanged, N::DangerLevel::Informational,
                             N::Initiator::Product);
            event.date = static_cast<std::int64_t>(i);
            harness.Bus().Publish(std::move(event));
        }
        // Every event still reaches the subscribers while nothing can be stored.
        harness.receiver.WaitFor(kEvents);
        EXPECT_TRUE(Traced(tracer, "The events storage is full"));
        EXPECT_TRUE(Traced(tracer, "the oldest events kept in memory are dropped"));

        fs::remove(filler);
        const std::string written =
            "The events storage has space again: the events kept in memory are written, 150 events were "
            "dropped while it was full";
        // The storer notices the freed space in its own time, so this looks again every 50 ms, for
        // about 5 seconds at most.
        for (int i = 0; i < 100 && !Traced(tracer, written); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(Traced(tracer, written));
        harness.Stop();
    }
    EXPECT_EQ(vorn_test::QueryValue(database, "SELECT COUNT(*) FROM Events"), "10000");
    EXPECT_EQ(vorn_test::QueryValue(database, "SELECT MIN(EventId) || ' ' || MAX(EventId) FROM Events"),
              "150 10149");
    ::umount2(storage.c_str(), MNT_DETACH);
}

}  // namespace
