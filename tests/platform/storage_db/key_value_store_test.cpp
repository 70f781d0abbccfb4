/*
 * Checks that a key-value store survives being saved and opened again, and that damaged or
 * inconsistent files are refused with the right code and leave nothing behind. Each test works in
 * a temporary folder of its own. The refusal test starts from the output of EncodeStore, alters
 * single bytes, and uses SealStore to put a matching checksum on bodies that are wrong in other
 * ways, so that decoding gets past the checksum and reaches the later checks.
 */
#include "platform/storage_db/key_value_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

class KeyValueStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array is needed because mkdtemp puts the final name in place of the X
        // characters.
        char pattern[] = "/tmp/kvdb_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_path = m_folder + "/vorn_settings.kvdb";
    }
    void TearDown() override { std::system(("rm -rf " + m_folder).c_str()); }

    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a test opens it.
    void WriteFile(const std::string& bytes) { std::ofstream(m_path, std::ios::binary) << bytes; }

    std::string m_folder;
    std::string m_path;
};

TEST_F(KeyValueStoreTest, KeepsEntriesAcrossASaveAndAnOpen) {
    platform::KeyValueStore store;
    ASSERT_EQ(store.Open(m_path), ozu::sOk);  // no file yet: empty
    EXPECT_FALSE(store.Get("a").has_value());
    store.Set("a", "1");
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    store.Set("binary", std::string("\0\xff\n", 3));
    store.Set("empty", "");
    store.Set("gone", "x");
    EXPECT_TRUE(store.Erase("gone"));
    EXPECT_FALSE(store.Erase("gone"));
    ASSERT_EQ(store.Save(), ozu::sOk);
    // Save must not leave its temporary file beside the store.
    EXPECT_NE(::access((m_path + ".tmp").c_str(), F_OK), 0);

    platform::KeyValueStore reopened;
    ASSERT_EQ(reopened.Open(m_path), ozu::sOk);
    EXPECT_EQ(reopened.Get("a"), "1");
    EXPECT_EQ(reopened.Get("binary"), std::string("\0\xff\n", 3));
    EXPECT_EQ(reopened.Get("empty"), "");
    EXPECT_FALSE(reopened.Get("gone").has_value());
}

TEST_F(KeyValueStoreTest, RefusesFilesThatAreNotWholeStores) {
    const std::map<std::string, std::string> entries{{"key", "value"}, {"other", "text"}};
    const std::string good = platform::EncodeStore(entries);
    struct Case {
        const char* name;
        std::string bytes;
        result_t expected;
    };
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string flipped = good;
    // Byte 14 belongs to the first key length, yet the expected code is eInvalidSignature: the
    // checksum is tested before any length is used.
    flipped[14] ^= 1;
    // Checksums that fit bodies that do not.
    const std::string body = good.substr(0, good.size() - 4);
    std::string otherVersion = body;
    otherVersion[4] = 2;
    std::string longKey = body;
    longKey[12] = 100;  // first key length runs past the end
    std::string moreEntries = body;
    moreEntries[8] = 3;
    // Twelve header bytes hold the magic, version 1 and a count of 2. Each entry then takes 9
    // bytes: key length 1, the key "k" and value length 0.
    const std::string repeated = std::string("KVDB\1\0\0\0\2\0\0\0", 12) +
                                 std::string("\1\0\0\0k\0\0\0\0", 9) + std::string("\1\0\0\0k\0\0\0\0", 9);
    const Case cases[] = {
        {"empty file", "", ozu::eInvalidSignature},
        {"too short", good.substr(0, 15), ozu::eInvalidSignature},
        {"other magic", badMagic, ozu::eInvalidSignature},
        {"damaged byte", flipped, ozu::eInvalidSignature},
        {"truncated", good.substr(0, good.size() - 6), ozu::eInvalidSignature},
        {"other version", platform::SealStore(otherVersion), ozu::eInvalidVersion},
        {"length past the end", platform::SealStore(longKey), ozu::eInvalidSize},
        {"count past the end", platform::SealStore(moreEntries), ozu::eInvalidSize},
        {"repeated key", platform::SealStore(repeated), ozu::eInvalidSize},
        {"bytes after the entries", platform::SealStore(body + "x"), ozu::eInvalidSize},
    };
    for (const Case& c : cases) {
        // Starts with an entry so that the check below proves a failed decode clears the map.
        std::map<std::string, std::string> read{{"stale", "entry"}};
        EXPECT_EQ(platform::DecodeStore(c.bytes, read), c.expected) << c.name;
        EXPECT_TRUE(read.empty()) << c.name;
        WriteFile(c.bytes);
        platform::KeyValueStore store;
        EXPECT_EQ(store.Open(m_path), c.expected) << c.name;
        EXPECT_FALSE(store.Get("key").has_value()) << c.name;
    }
    std::map<std::string, std::string> read;
    EXPECT_EQ(platform::DecodeStore(good, read), ozu::sOk);
    EXPECT_EQ(read, entries);
}

}  // namespace
