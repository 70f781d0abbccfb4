#pragma once
// Helpers of the storer's tests: a scratch directory that is removed afterwards, and plain reads of an
// events database file through its own connection. One thread.

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn_test {

using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;

// Every row of the query's result, NULL as nothing. Throws std::runtime_error when it fails.
inline Rows Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    Rows rows;
    char* error = nullptr;
    const int code = sqlite3_exec(
        db, sql.c_str(),
        [](void* context, int columns, char** texts, char**) {
            auto& out = static_cast<Rows*>(context)->emplace_back();
            for (int i = 0; i < columns; ++i) {
                out.push_back(texts[i] != nullptr ? Cell(texts[i]) : std::nullopt);
            }
            return 0;
        },
        &rows, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (code != SQLITE_OK) {
        throw std::runtime_error(sql + ": " + message);
    }
    return rows;
}

// The single value of a one-row, one-column query.
inline Cell QueryValue(const std::string& path, const std::string& sql) {
    const Rows rows = Query(path, sql);
    if (rows.size() != 1 || rows[0].size() != 1) {
        throw std::runtime_error(sql + ": not a single value");
    }
    return rows[0][0];
}

inline void Execute(const std::string& path, const std::string& sql) {
    Query(path, sql);
}

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "event_storer_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        m_path = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace vorn_test
