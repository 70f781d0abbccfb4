/*
 * Turns a map of byte strings into the bytes of one file and back. A file holds the magic, the
 * version, the entry count, then each key and value after its length, and last a checksum of all
 * that precedes it. EncodeStore and SealStore build those bytes; DecodeStore checks them in full
 * before it gives out an entry. KeyValueStore keeps the map in memory under one mutex: Open fills
 * it, Get, Set and Erase work on it, and changes reach the file when Save is called.
 */
#include "platform/storage_db/key_value_store.h"

#include <array>
#include <string_view>

#include "qel_common/tools/product_files/product_files.h"

namespace platform {
namespace {

constexpr std::string_view kMagic = "KVDB";
constexpr std::uint32_t kVersion = 1;

std::uint32_t Crc32(std::string_view bytes) {
    // Built on the first call and shared by later ones; the language runs this initialization once
    // even when threads race for it.
    static const auto table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t i = 0; i < values.size(); ++i) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            values[i] = c;
        }
        return values;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

void PutU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        // Lowest byte first, as Reader::U32 expects: 258 is written as 02 01 00 00.
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Reads the file's fields in order; every length is checked against what is left.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_rest(bytes) {}

    bool U32(std::uint32_t& value) {
        if (m_rest.size() < 4) {
            return false;
        }
        value = 0;
        for (int i = 3; i >= 0; --i) {
            // Without the cast a byte from 0x80 up could be a negative char, and its sign bits
            // would overwrite the higher bytes already read.
            value = value << 8 | static_cast<std::uint8_t>(m_rest[i]);
        }
        m_rest.remove_prefix(4);
        return true;
    }

    bool Bytes(std::string& value) {
        std::uint32_t length = 0;
        if (!U32(length) || length > m_rest.size()) {
            return false;
        }
        value.assign(m_rest.substr(0, length));
        m_rest.remove_prefix(length);
        return true;
    }

    bool AtEnd() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

}  // namespace

std::string EncodeStore(const std::map<std::string, std::string>& entries) {
    std::string out(kMagic);
    PutU32(out, kVersion);
    PutU32(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [key, value] : entries) {
        PutU32(out, static_cast<std::uint32_t>(key.size()));
        out += key;
        PutU32(out, static_cast<std::uint32_t>(value.size()));
        out += value;
    }
    return SealStore(std::move(out));
}

std::string SealStore(std::string body) {
    // The checksum is taken before its own four bytes are appended, so it covers the body alone.
    PutU32(body, Crc32(body));
    return body;
}

result_t DecodeStore(const std::string& bytes, std::map<std::string, std::string>& entries) {
    entries.clear();
    // The shortest file, with no entries, has 16 bytes: magic 4, version 4, count 4, checksum 4.
    // This check is why the U32 results below can be ignored.
    if (bytes.size() < kMagic.size() + 12 || std::string_view(bytes).substr(0, kMagic.size()) != kMagic) {
        return ozu::eInvalidSignature;
    }
    const std::string_view body = std::string_view(bytes).substr(0, bytes.size() - 4);
    Reader trailer(std::string_view(bytes).substr(bytes.size() - 4));
    std::uint32_t crc = 0;
    trailer.U32(crc);
    if (crc != Crc32(body)) {
        return ozu::eInvalidSignature;
    }
    Reader reader(body.substr(kMagic.size()));
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    reader.U32(version);
    if (version != kVersion) {
        return ozu::eInvalidVersion;
    }
    reader.U32(count);
    // Entries are gathered here first, so a failure halfway leaves the caller's map empty. A key
    // that occurs twice fails too, in emplace.
    std::map<std::string, std::string> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key;
        std::string value;
        if (!reader.Bytes(key) || !reader.Bytes(value) ||
            !read.emplace(std::move(key), std::move(value)).second) {
            return ozu::eInvalidSize;
        }
    }
    if (!reader.AtEnd()) {
        return ozu::eInvalidSize;
    }
    entries = std::move(read);
    return ozu::sOk;
}

result_t KeyValueStore::Open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    // Kept before the read, so that Save has a path even when the file does not exist yet.
    m_path = path;
    m_entries.clear();
    std::string bytes;
    const result_t read = qel::tools::ReadProductFile(path, bytes);
    if (read == ozu::eFileNotFound) {
        return ozu::sOk;
    }
    if (OZU_FAILED(read)) {
        return read;
    }
    return DecodeStore(bytes, m_entries);
}

result_t KeyValueStore::Save() const {
    // Held through the write, so a Set from another thread waits and the file gets one consistent
    // state.
    std::lock_guard lock(m_mutex);
    if (m_path.empty()) {
        return ozu::eNotInitialized;
    }
    return qel::tools::WriteProductFile(m_path, EncodeStore(m_entries), {.created = 0600});
}

std::optional<std::string> KeyValueStore::Get(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return std::nullopt;
    }
    return found->second;
}

void KeyValueStore::Set(const std::string& key, std::string value) {
    std::lock_guard lock(m_mutex);
    m_entries[key] = std::move(value);
}

bool KeyValueStore::Erase(const std::string& key) {
    std::lock_guard lock(m_mutex);
    return m_entries.erase(key) != 0;
}

}  // namespace platform
