#pragma once
// The events database of the event benchmarks: nine task events to one detection, with the fields
// their producers give them, written as the storer writes them.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "product_bl/event_storer/event_queries.h"
#include "product_bl/event_storer/event_row.h"
#include "product_bl/event_storer/events_database.h"
#include "qel_common/events/event.h"

namespace bench {

namespace N = qel::types;

inline void Require(bool passed, const char* what) {
    if (!passed) {
        throw std::runtime_error(std::string(what) + " failed");
    }
}

// Nine task events to one detection, with the fields their producers give them.
inline qel::Event MakeEvent(std::size_t i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 9) {
        qel::Event event(N::EventName::ThreatDetected, N::DangerLevel::High, N::Initiator::Product);
        event.user = qel::UserInfo{1000, u"alice"};
        event.AddData(N::AdditionalName::FileName, "/home/alice/documents/report_" + n + ".pdf");
        event.AddData(N::AdditionalName::ObjectName, std::string("File"));
        event.AddData(N::AdditionalName::TaskName, std::string("File_Threat_Protection"));
        event.AddData(N::AdditionalName::DetectName, std::string("EICAR-Test-File"));
        event.AddData(N::AdditionalName::TaskId, std::uint32_t{1});
        return event;
    }
    qel::Event event(N::EventName::TaskStateChanged, N::DangerLevel::Informational, N::Initiator::Scheduler);
    event.AddData(N::AdditionalName::TaskName, std::string("Scan_My_Computer"));
    event.AddData(N::AdditionalName::TaskId, std::uint64_t{2});
    event.AddData(N::AdditionalName::TaskType, std::string("ODS"));
    event.AddData(N::AdditionalName::TaskState, static_cast<std::uint32_t>(i % 7));
    event.AddData(N::AdditionalName::RuntimeTaskId, static_cast<std::uint64_t>(i / 7));
    return event;
}

// `count` events with ids 0 to count - 1, one second apart, in transactions of 10000 rows.
inline void FillEventsDatabase(const std::string& path, std::size_t count) {
    std::unique_ptr<qel::SqliteDb> db;
    Require(qel::InitializeDatabase(nullptr, path.c_str(), db) == ozu::sOk, "database creation");
    int code = SQLITE_OK;
    sqlite3_stmt* begin = db->Statement(qel::SqliteDb::Fixed::Begin, code);
    sqlite3_stmt* commit = db->Statement(qel::SqliteDb::Fixed::Commit, code);
    const auto run = [](sqlite3_stmt* statement, const char* what) {
        Require(sqlite3_step(statement) == SQLITE_DONE, what);
        sqlite3_reset(statement);
    };
    qel::EventRow row;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 10000 == 0) {
            run(begin, "begin");
        }
        qel::Event event = MakeEvent(i);
        event.id = static_cast<qel::Event::IdType>(i);
        event.date = 1700000000 + static_cast<std::int64_t>(i);
        qel::BuildEventRow(nullptr, event, row);
        sqlite3_stmt* insert = db->InsertStatement(row.columns, code);
        Require(insert != nullptr && qel::BindEventRow(insert, row) == SQLITE_OK, "insert");
        run(insert, "insert");
        if (i % 10000 == 9999 || i + 1 == count) {
            run(commit, "commit");
        }
    }
}

// The filter of the events of one type, as the control tool makes it of "EventType == <type>".
inline qel::QueryFilter OfType(std::uint32_t type) {
    qel::QueryFilter filter;
    qel::QueryRecord condition;
    condition.column = u"EventType";
    condition.op = u"=";
    condition.value = ozu::types::variant_t::Make<ozu::types::VariantType::UInt32>(type);
    filter.conditions.push_back(condition);
    return filter;
}

// Runs one of the storer's statements as a plain program would: prepared, its values bound as text,
// each row handed to onRow; false when it cannot be prepared or stepped to its end.
template <class OnRow>
bool RunPlainStatement(sqlite3* db, const qel::QueryStatement& statement, const OnRow& onRow) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, statement.sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        return false;
    }
    for (std::size_t i = 0; i < statement.values.size(); ++i) {
        sqlite3_bind_text64(prepared, static_cast<int>(i + 1), statement.values[i].data(),
                            statement.values[i].size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int code = SQLITE_OK;
    while ((code = sqlite3_step(prepared)) == SQLITE_ROW) {
        onRow(prepared);
    }
    sqlite3_finalize(prepared);
    return code == SQLITE_DONE;
}

}  // namespace bench
