/*
 * Exercises two memories of limited size. RefusalEvents decides whether a refusal is to be stored
 * as an event or just counted, and SignatureVerdicts gives back the result kept for a particular
 * set of files. Times are passed in by the caller, so a minute goes by without waiting. They
 * differ when full: the first turns new entries away until a window ends, the second gives up its
 * oldest entry.
 */
#include "remote/peer_admission/admission_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::remote {
namespace {

using namespace std::chrono_literals;
using types::EventName;

// The event type, the uid and the path together form the key. The minute runs from the stored
// refusal and not from the latest one: those at 30 s and 59 s raise the count to 3 without
// extending it, and at 60 s a new event is stored with the count back at 1.
TEST(RefusalEvents, OneEventAMinuteForEachPeerUidAndProgram) {
    RefusalEvents events;
    const RefusalEvents::Clock::time_point start{};
    const struct {
        std::chrono::seconds at;
        EventName::Type type;
        std::uint32_t uid;
        const char* path;
        bool stored;
        std::uint32_t refusals;
    } refusals[] = {
        {0s, EventName::IntegrityCheckFailed, 1000, "/usr/bin/tool", true, 1},
        {30s, EventName::IntegrityCheckFailed, 1000, "/usr/bin/tool", false, 2},
        {59s, EventName::IntegrityCheckFailed, 1000, "/usr/bin/tool", false, 3},
        {59s, EventName::IntegrityCheckFailed, 1001, "/usr/bin/tool", true, 1},      // another uid
        {59s, EventName::IntegrityCheckFailed, 1000, "/usr/bin/other", true, 1},     // another program
        {59s, EventName::RemoteConnectionRejected, 1000, "/usr/bin/tool", true, 1},  // another kind
        {60s, EventName::IntegrityCheckFailed, 1000, "/usr/bin/tool", true, 1},      // a minute on
        {61s, EventName::IntegrityCheckFailed, 1000, "/usr/bin/tool", false, 2},
    };
    // The rows share one object and build on each other, so their order is part of the test.
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(::testing::Message()
                     << refusal.at.count() << " s, uid " << refusal.uid << ", " << refusal.path);
        // Set afresh for each row, so that a count left from the row before cannot pass for a
        // result.
        std::uint32_t count = 0;
        EXPECT_EQ(events.Store(refusal.type, refusal.uid, refusal.path, start + refusal.at, count),
                  refusal.stored);
        EXPECT_EQ(count, refusal.refusals);
    }
}

TEST(RefusalEvents, AFullTableStoresNothingNewUntilItsWindowsEnd) {
    RefusalEvents events;
    const RefusalEvents::Clock::time_point start{};
    std::uint32_t count = 0;
    for (std::uint32_t uid = 0; uid < RefusalEvents::kCapacity; ++uid) {
        // Different uids make different keys, so each call takes a place of its own. The checks
        // below mean something only with a full table, hence the ASSERT.
        ASSERT_TRUE(events.Store(EventName::IntegrityCheckFailed, uid, "/usr/bin/tool", start, count));
    }
    // A new key finds no place after 1 s, but at 60 s the windows opened at the start are over and
    // the same key is stored.
    EXPECT_FALSE(events.Store(EventName::IntegrityCheckFailed, 1u << 30, "/usr/bin/tool", start + 1s, count));
    EXPECT_TRUE(events.Store(EventName::IntegrityCheckFailed, 1u << 30, "/usr/bin/tool", start + 60s, count));
}

// A failed check is remembered like a successful one, so eFail is a found verdict and differs from
// nullopt, which means none is kept. Changing one number of either file is enough to miss: 1000 to
// 1001 for the program, or 512 to 513 for the manifest. A manifest that appears later also makes a
// different key.
TEST(SignatureVerdicts, AVerdictHoldsForExactlyTheFilesThatWereChecked) {
    SignatureVerdicts verdicts;
    const FileIdentity program{1, 100, 4096, 1000};
    const FileIdentity manifest{1, 101, 512, 2000};
    verdicts.Keep({program, std::nullopt}, ozu::eFail);
    verdicts.Keep({FileIdentity{1, 200, 10, 10}, manifest}, ozu::sOk);

    const struct {
        const char* what;
        CheckedFiles files;
        std::optional<result_t> verdict;
    } cases[] = {
        {"the same program", {program, std::nullopt}, ozu::eFail},
        {"rewritten in place", {FileIdentity{1, 100, 4096, 1001}, std::nullopt}, std::nullopt},
        {"grown", {FileIdentity{1, 100, 8192, 1000}, std::nullopt}, std::nullopt},
        {"with a manifest now", {program, manifest}, std::nullopt},
        {"signed program", {FileIdentity{1, 200, 10, 10}, manifest}, ozu::sOk},
        {"manifest changed", {FileIdentity{1, 200, 10, 10}, FileIdentity{1, 101, 513, 2000}}, std::nullopt},
        {"never checked", {FileIdentity{2, 100, 4096, 1000}, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verdicts.Find(c.files), c.verdict);
    }
}

// The loop fills the table exactly, with inode 0 kept first. One more verdict pushes out that
// entry alone: inode 1 is still found, and so is the new one.
TEST(SignatureVerdicts, WhenFullTheOldestVerdictGoes) {
    SignatureVerdicts verdicts;
    for (ino_t inode = 0; inode < SignatureVerdicts::kCapacity; ++inode) {
        verdicts.Keep({FileIdentity{1, inode, 1, 1}, std::nullopt}, ozu::eFail);
    }
    verdicts.Keep({FileIdentity{1, 99999, 1, 1}, std::nullopt}, ozu::sOk);
    EXPECT_FALSE(verdicts.Find({FileIdentity{1, 0, 1, 1}, std::nullopt}));
    EXPECT_TRUE(verdicts.Find({FileIdentity{1, 1, 1, 1}, std::nullopt}));
    EXPECT_EQ(verdicts.Find({FileIdentity{1, 99999, 1, 1}, std::nullopt}), ozu::sOk);
}

}  // namespace
}  // namespace qel::remote
