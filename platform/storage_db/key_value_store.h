#pragma once
// The platform's .kvdb store: a map from key to value (both byte strings) kept in one file, read
// whole when opened and written back whole, through a temporary file and a rename, on Save; the
// file is never read or written through a link. The
// file format is described in doc/kvdb_format.md. Every operation may be called from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ozu/rtl/result.h"

namespace platform {

class KeyValueStore {
public:
    // Reads path, never through a link; a missing file gives an empty store. eInvalidSignature,
    // eInvalidVersion or eInvalidSize for a file that is not a whole store of this format, eLinkRefused
    // for a link, the errno result when it cannot be read; the store is then left empty.
    result_t Open(const std::string& path);
    // Writes the entries to the file named at Open, in place of whatever is there (a link too).
    result_t Save() const;

    std::optional<std::string> Get(const std::string& key) const;
    void Set(const std::string& key, std::string value);
    // True when there was such an entry.
    bool Erase(const std::string& key);

private:
    mutable std::mutex m_mutex;
    std::string m_path;
    std::map<std::string, std::string> m_entries;
};

// The bytes of a store file holding entries, and the entries of such bytes (the result as for Open).
std::string EncodeStore(const std::map<std::string, std::string>& entries);
// body with its checksum appended: the whole file for that body.
std::string SealStore(std::string body);
result_t DecodeStore(const std::string& bytes, std::map<std::string, std::string>& entries);

}  // namespace platform
