// The event queries end to end, inside the sandbox: the installed service in a zone other than UTC, and
// a small client on the transport (event_query_client, run under the control tool's path so that the
// service admits it) called as root and as members of the product's groups.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ozu/text/convert.h"
#include "product_bl/event_storer/event_storer.h"
#include "product_bl/service_host/service_paths.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/settings/app_settings.h"
#include "tests/process_manager/interfaces/sandbox_only.h"

namespace {

namespace fs = std::filesystem;
using Record = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr char kService[] = VORN_SERVICE_PROGRAM;
constexpr char kControlTool[] = VORN_CONTROL_TOOL;
constexpr char kClient[] = VORN_EVENT_QUERY_CLIENT;
// POSIX zone strings count hours west of UTC, hence the minus for a zone to the east. Mixing up
// local time and UTC would shift a date by 32400 seconds, far more than the gaps between the dated
// seeds.
constexpr char kZone[] = "JST-9";  // the service runs nine hours east of UTC
constexpr char kServiceLog[] = "/tmp/event_queries_service.log";

constexpr char kUser[] = "eq_user";        // vornuser
constexpr char kAuditor[] = "eq_auditor";  // vornaudit
constexpr char kDenied[] = "eq_denied";    // novorn

// The client's line for a result.
std::string ResultLine(result_t result) {
    // Has to match the client's output character for character, as the tests compare whole lines.
    char text[32];
    std::snprintf(text, sizeof text, "result 0x%08x", static_cast<unsigned>(result));
    return text;
}

const std::string kOk = ResultLine(ozu::sOk);
const std::string kAccessDenied = ResultLine(ozu::eAccessDenied);
const std::string kInvalidArgument = ResultLine(ozu::eInvalidArgument);
const std::string kFail = ResultLine(ozu::eFail);

uid_t UidOf(const char* user) {
    const passwd* entry = ::getpwnam(user);
    return entry != nullptr ? entry->pw_uid : static_cast<uid_t>(-1);
}

// What the client printed: its result line and its records, each split at tabs.
struct Reply {
    // Stays empty when the client printed no result line, for example because it could not be
    // started, and then equals none of the expected lines.
    std::string result;
    std::vector<Record> records;
    bool timedOut = false;
    std::string output;

    // The records of a kind ("event", "task").
    std::vector<Record> Of(const std::string& kind) const {
        std::vector<Record> found;
        std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                     [&](const Record& record) { return record[0] == kind; });
        return found;
    }
    // Keeps the order in which the client printed the events, so comparing ids checks the sorting
    // too.
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const auto& event : Of("event")) {
            ids.push_back(event[1]);
        }
        return ids;
    }
};

// The value of the event record's field: "u:..." or "t:...", or "" when it has none.
std::string Field(const Record& event, const std::string& name) {
    // The first seven items of an event record are fixed, with the id at 1 and the type at 2;
    // "name=value" items follow. The "=" is part of the search, so a name that merely begins
    // another one does not match. "FileName=u:42" gives "u:42".
    for (std::size_t i = 7; i < event.size(); ++i) {
        if (event[i].rfind(name + "=", 0) == 0) {
            return event[i].substr(name.size() + 1);
        }
    }
    return "";
}

// Runs the client as user (root when null) with the arguments; a client still running after the
// time-out is killed.
Reply Call(const char* user, const std::vector<std::string>& arguments, int timeoutSeconds = 60) {
    int out[2];
    // With O_CLOEXEC the client keeps only the copy made on its standard output, so the read below
    // meets the end of the stream once the client is gone.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    const passwd* entry = user != nullptr ? ::getpwnam(user) : nullptr;
    const uid_t uid = entry != nullptr ? entry->pw_uid : 0;
    const gid_t gid = entry != nullptr ? entry->pw_gid : 0;
    // The array borrows the strings of the arguments, which outlive the exec. The path is the
    // control tool's, over which the suite has mounted the client.
    std::vector<char*> argv{const_cast<char*>(kControlTool)};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        // Groups first, the user id last: after setuid the process may no longer change its
        // groups. A failed step ends the child, so the client never runs with root's rights in
        // place of the user's.
        if (user != nullptr && (::initgroups(user, gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(126);
        }
        ::execv(kControlTool, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Reply reply;
    // One deadline for the whole reply, not for each read; a client that keeps printing slowly
    // still runs out of time.
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{out[0], POLLIN, 0};
        // poll returns 0 when the remaining time passes without output. The killed client is still
        // reaped after the loop.
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) == 0) {
            reply.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[65536];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        // 0 is the end of the output, the normal way out; a read error ends the loop as well.
        if (got <= 0) {
            break;
        }
        reply.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    std::istringstream lines(reply.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("result ", 0) == 0) {
            reply.result = line;
            continue;
        }
        Record record;
        std::istringstream fields(line);
        // Two tabs in a row give an empty field in between, but an empty field at the very end of
        // a line is dropped.
        for (std::string field; std::getline(fields, field, '\t');) {
            record.push_back(field);
        }
        reply.records.push_back(record);
    }
    return reply;
}

// Every row of a statement on a database file, NULL as "NULL"; the service may be writing it.
std::vector<Record> Sql(const std::string& path, const std::string& sql, bool write = false) {
    sqlite3* db = nullptr;
    std::vector<Record> rows;
    // Errors are not reported: a failed open or statement returns just the rows gathered until
    // then, mostly none, and the callers' comparisons show it.
    if (sqlite3_open_v2(path.c_str(), &db, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        // Waits up to ten seconds for a lock held by the service instead of failing at once.
        sqlite3_busy_timeout(db, 10000);
        sqlite3_exec(
            db, sql.c_str(),
            [](void* context, int columns, char** texts, char**) {
                auto& out = static_cast<std::vector<Record>*>(context)->emplace_back();
                for (int i = 0; i < columns; ++i) {
                    out.push_back(texts[i] != nullptr ? texts[i] : "NULL");
                }
                // Any other value would stop the statement after this row.
                return 0;
            },
            &rows, nullptr);
    }
    // Also needed after a failed open, which can leave a handle to release.
    sqlite3_close(db);
    return rows;
}

std::vector<std::string> Column(const std::vector<Record>& rows) {
    std::vector<std::string> values;
    for (const auto& row : rows) {
        values.push_back(row.at(0));
    }
    return values;
}

// Waits up to a minute for the condition.
bool Eventually(const std::function<bool()>& condition) {
    // The condition is tried before the clock is looked at, so it is checked at least once. The
    // service is another process, and what it stores or traces may show up after the client has
    // its answer.
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Every line of the service's trace files.
std::vector<std::string> TraceLines() {
    std::vector<std::string> lines;
    const std::string folder = ozu::text::Utf16ToUtf8<std::string>(qel::settings::AppSettings{}.traceFolder);
    // With the error code a missing folder yields no entries instead of an exception, so before
    // the first trace the result is simply empty.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vorn.", 0) == 0 && name.ends_with(".log")) {
            std::ifstream file(entry.path());
            for (std::string line; std::getline(file, line);) {
                lines.push_back(line);
            }
        }
    }
    return lines;
}

// The tests compare this count before and after a call to learn whether a query reached the
// database.
std::size_t TracedQueries() {
    const auto lines = TraceLines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Executing query: ") != std::string::npos;
    });
}

class EventQueriesSandbox : public ::testing::Test {
protected:
    static constexpr const char* kDatabase = qel::settings::kDefaultEventsStoragePath.c_str();

    static void SetUpTestSuite() {
        // Outside the sandbox nothing may be touched: what follows adds users, mounts over a
        // program and starts the service.
        if (!vorn_test::InsideSandbox()) {
            return;
        }
        const std::pair<const char*, const char*> users[] = {
            {kUser, "vornuser"}, {kAuditor, "vornaudit"}, {kDenied, "novorn"}};
        for (const auto& [user, group] : users) {
            // The result is not checked, so a group that already exists does no harm; the useradd
            // after it has to succeed.
            vorn_test::RunCommand(std::string("groupadd ") + group);
            ASSERT_EQ(vorn_test::RunCommand(std::string("useradd -M -N -G ") + group + " " + user), 0)
                << user;
        }
        ::unlink(kServiceLog);
        ASSERT_EQ(::mount(kClient, kControlTool, nullptr, MS_BIND, nullptr), 0) << "bind the client";
        // Tells the teardown that there is a mount to undo, also when a later step of the set-up
        // fails.
        s_bound = true;

        // The user's own detection, as the supervisor leaves it while the service is down.
        const std::string offline = std::string(qel::kOfflineEventsDirectory) + "0001-detection.json";
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the service starts. The event belongs to eq_user by uid, which the role test
        // relies on.
        std::ofstream(offline)
            << R"({"EventType": "ThreatDetected", "DangerLevel": "High", "Date": "1700000000", )"
            << R"("AccessUserId": ")" << UidOf(kUser) << R"(", "FileName": "role:td-own"})";
        ::chmod(offline.c_str(), 0600);

        StartService();
        // Each seed is an event type, options and fields. The prefixes role:, q:, page: and date:
        // let each test pick its own rows from the shared database. The order matters as well: the
        // paging and date tests expect ids that rise in this order.
        const std::vector<std::vector<std::string>> seeds = {
            {"1", "--user", "0", "root", "FileName=role:tsc0"},
            {"6", "--user", "0", "root", "FileName=role:td0"},
            {"1", "FileName=q:it's"},
            {"1", "FileName=q:say \"hi\""},
            {"1", "FileName=q:it"},
            {"1", "FileName=page:1"},
            {"1", "FileName=page:2"},
            {"1", "FileName=page:3"},
            {"1", "FileName=page:4"},
            {"1", "FileName=page:5"},
            {"1", "--date", "1699999990", "FileName=date:before"},
            {"1", "--date", "1700000000", "FileName=date:at"},
            {"1", "--date", "1700003600", "FileName=date:after"},
        };
        for (const auto& seed : seeds) {
            std::vector<std::string> arguments{"publish"};
            arguments.insert(arguments.end(), seed.begin(), seed.end());
            ASSERT_EQ(Call(nullptr, arguments).result, kOk);
        }
        // Thirteen seeds and the offline detection make 14 rows. Publishing succeeds before the
        // row can be relied on to be in the file, hence the wait; rows without a FileName are not
        // counted.
        ASSERT_TRUE(Eventually([&] {
            return Sql(kDatabase, "SELECT COUNT(*) FROM Events WHERE FileName IS NOT NULL") ==
                   std::vector<Record>{{std::to_string(seeds.size() + 1)}};
        })) << "the seeds were not stored";
    }

    static void TearDownTestSuite() {
        StopService();
        if (s_bound) {
            ::umount(kControlTool);
        }
    }

    static void StartService() {
        ::unlink(qel::ServicePaths{}.readyMarker);
        // The ready marker of an earlier run has just been removed, so one that appears from here
        // on belongs to this start.
        s_service = ::fork();
        if (s_service == 0) {
            // Appending keeps the output of the earlier run when a test restarts the service. The
            // zone is set in the child alone, so the test process keeps its own.
            const int log = ::open(kServiceLog, O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            ::setenv("TZ", kZone, 1);
            ::execl(kService, kService, "--disable-watchdog", "--trace-level", "Detailed", nullptr);
            ::_exit(127);
        }
        // Also ends when the service has exited, so a failed start is noticed without waiting the
        // full minute; the check below tells the two apart.
        ASSERT_TRUE(Eventually([] {
            return ::access(qel::ServicePaths{}.readyMarker, F_OK) == 0 ||
                   ::waitpid(s_service, nullptr, WNOHANG) != 0;
        }));
        ASSERT_EQ(::access(qel::ServicePaths{}.readyMarker, F_OK), 0)
            << "the service did not get ready: " << std::ifstream(kServiceLog).rdbuf();
    }

    static void StopService(int signal = SIGTERM) {
        // The guard matters: kill with 0 would signal the test's own process group, and with -1
        // every process it may signal.
        if (s_service > 0) {
            ::kill(s_service, signal);
            ::waitpid(s_service, nullptr, 0);
            // Makes a second stop do nothing, so a test may stop the service itself and the
            // teardown can still call this.
            s_service = 0;
        }
    }

    // The id of the event whose FileName column holds the text.
    static std::string IdOf(const std::string& fileName) {
        // Doubles single quotes for the SQL literal: q:it's becomes q:it''s. Double quotes need no
        // change inside it.
        std::string literal;
        for (const char c : fileName) {
            literal.append(c == '\'' ? "''" : std::string(1, c));
        }
        const auto rows = Sql(kDatabase, "SELECT EventId FROM Events WHERE FileName = '" + literal + "'");
        // No match or several give "none", which equals no id and so fails the caller's
        // comparison.
        return rows.size() == 1 ? rows[0][0] : "none";
    }

    void SetUp() override { VORN_REQUIRE_SANDBOX(); }

    static inline pid_t s_service = 0;
    static inline bool s_bound = false;
};

TEST_F(EventQueriesSandbox, AnAdministratorsEmptyFilterReadsEveryEvent) {
    const auto before = TracedQueries();
    const Reply reply = Call(nullptr, {"list"});
    ASSERT_EQ(reply.result, kOk) << reply.output;
    EXPECT_EQ(reply.Ids(), Column(Sql(kDatabase, "SELECT EventId FROM Events ORDER BY EventId")));
    ASSERT_TRUE(Eventually([&] { return TracedQueries() > before; }));
    const auto lines = TraceLines();
    // Searches from the end for the query traced last, which is the one just made.
    const auto query = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
        return line.find("Executing query: ") != std::string::npos;
    });
    EXPECT_EQ(query->find(" WHERE "), std::string::npos) << *query;
    // A filter without paging still gets a limit, the largest 32-bit number, and the offset 0.
    EXPECT_TRUE(query->ends_with(" ORDER BY EventId LIMIT 4294967295 OFFSET 0")) << *query;
}

TEST_F(EventQueriesSandbox, RolesDecideWhatIsSeen) {
    // A user's own and every owner's TaskStateChanged, never another owner's detection; the auditor all.
    const std::vector<std::string> eitherType = {"--where", "EventType", "=", "u32:6", "0", "",
                                                 "--where", "EventType", "=", "u32:9", "0", "OR"};
    struct Case {
        const char* user;
        std::vector<std::string> where;
        std::set<std::string> seen;
    };
    // role:tsc0 has type 1 and belongs to root, yet eq_user sees it with an empty filter. With
    // eitherType it drops out for everyone, since only 6 and 9 are asked for.
    const Case cases[] = {
        {kUser, {}, {"t:role:tsc0", "t:role:td-own"}},
        {kUser, eitherType, {"t:role:td-own"}},
        {kAuditor, {}, {"t:role:tsc0", "t:role:td0", "t:role:td-own"}},
        {nullptr, eitherType, {"t:role:td0", "t:role:td-own"}},
    };
    for (const Case& item : cases) {
        std::vector<std::string> arguments{"list"};
        arguments.insert(arguments.end(), item.where.begin(), item.where.end());
        const Reply reply = Call(item.user, arguments);
        ASSERT_EQ(reply.result, kOk) << (item.user ? item.user : "root") << reply.output;
        std::set<std::string> seen;
        for (const auto& event : reply.Of("event")) {
            // The other seeds are visible to these callers too, so only the role: names are
            // compared, as a set and without regard to order.
            if (Field(event, "FileName").rfind("t:role:", 0) == 0) {
                seen.insert(Field(event, "FileName"));
            }
        }
        EXPECT_EQ(seen, item.seen) << (item.user ? item.user : "root");
    }
    EXPECT_EQ(Call(kDenied, {"list"}).result, kAccessDenied);
    EXPECT_EQ(Call(kDenied, {"count"}).result, kAccessDenied);
}

TEST_F(EventQueriesSandbox, RefusedFiltersReadNothing) {
    std::vector<std::string> many{"count"};
    // Each condition would be accepted by itself; it is their number that is refused.
    for (int i = 0; i < 257; ++i) {
        many.insert(many.end(), {"--where", "EventType", "=", "u32:1", "0", "OR"});
    }
    // In turn: an unknown column, an unknown operator, an order without a comma between its
    // columns, too many conditions, and a 9 where the other tests pass 0.
    const std::vector<std::vector<std::string>> refused = {
        {"list", "--where", "Nonsense", "=", "u32:1", "0", "AND"},
        {"list", "--where", "EventType", ";", "u32:1", "0", "AND"},
        {"list", "--order", "Date Desc EventId"},
        many,
        {"list", "--where", "EventType", "=", "u32:1", "9", "AND"},
    };
    const auto before = TracedQueries();
    for (const auto& arguments : refused) {
        EXPECT_EQ(Call(nullptr, arguments).result, kInvalidArgument) << arguments[2];
    }
    // One query read afterwards is the only one traced.
    ASSERT_EQ(Call(nullptr, {"count"}).result, kOk);
    // Traces may arrive late, so an unchanged count right after the refusals would prove nothing.
    // The accepted count comes last; once it is traced, a total of exactly one more shows that the
    // refused calls ran no query.
    ASSERT_TRUE(Eventually([&] { return TracedQueries() > before; }));
    EXPECT_EQ(TracedQueries(), before + 1);
}

TEST_F(EventQueriesSandbox, QuotedValuesMatchExactly) {
    // q:it is what would remain of q:it's if the text were cut at the quote, so a filter that
    // mishandles quotes finds the wrong row. The values are passed without any escaping.
    for (const char* name : {"q:it's", "q:say \"hi\"", "q:it"}) {
        const Reply reply =
            Call(nullptr, {"list", "--where", "FileName", "=", std::string("s16:") + name, "0", "AND"});
        ASSERT_EQ(reply.result, kOk) << name;
        // Stored as it came, double quotes too.
        EXPECT_EQ(reply.Ids(), std::vector<std::string>{IdOf(name)}) << name;
    }
}

TEST_F(EventQueriesSandbox, LimitAndOffsetPageTheListAndNeverChangeACount) {
    const std::vector<std::string> pages = {"--where", "FileName", "LIKE", "s8:page:%", "0", "AND"};
    const auto call = [&](const char* operation, std::vector<std::string> extra) {
        std::vector<std::string> arguments{operation};
        arguments.insert(arguments.end(), pages.begin(), pages.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Call(nullptr, arguments);
    };
    // The offset skips page:1 and the limit then takes two; without an order the ids rise.
    EXPECT_EQ(call("list", {"--limit", "2", "--offset", "1"}).Ids(),
              (std::vector<std::string>{IdOf("page:2"), IdOf("page:3")}));
    // The sorting comes before the limit: the result is the last two pages, not the first two
    // reversed.
    EXPECT_EQ(call("list", {"--limit", "2", "--order", "EventId DESC"}).Ids(),
              (std::vector<std::string>{IdOf("page:5"), IdOf("page:4")}));
    // Applied to a count, the limit 2 and offset 4 would leave one of the five rows; the answer
    // has to stay 5.
    for (const auto& paging :
         {std::vector<std::string>{}, std::vector<std::string>{"--limit", "2", "--offset", "4"}}) {
        const Reply count = call("count", paging);
        ASSERT_EQ(count.result, kOk);
        EXPECT_EQ(count.Of("count").at(0), (Record{"count", "5"}));
    }
}

TEST_F(EventQueriesSandbox, SecondsAndTheSameInstantAsATimeSelectTheSameRowsInAnotherZone) {
    // date:at lies exactly on the bound and has to be included; date:before is ten seconds
    // earlier. A bound moved by nine hours would either lose both expected rows or let date:before
    // in.
    const std::vector<std::string> expected = {IdOf("date:at"), IdOf("date:after")};
    for (const char* value : {"u64:1700000000", "time:1700000000", "s8:1700000000"}) {
        const Reply reply = Call(nullptr, {"list", "--where", "FileName", "LIKE", "s8:date:%", "0", "AND",
                                           "--where", "Date", ">=", value, "0", "AND"});
        ASSERT_EQ(reply.result, kOk) << value;
        EXPECT_EQ(reply.Ids(), expected) << value;
    }
}

TEST_F(EventQueriesSandbox, NamedFilesAreReadWithTheCallersRights) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/event_queries.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    ::chmod(folder.c_str(), 0755);
    // mkdtemp creates the folder for its owner alone. It has been opened to others so that eq_user
    // can reach the files; otherwise every refusal below would come from the folder and not from
    // the file.
    const std::string copy = (folder / "copy.db").string();
    const std::string rootOnly = (folder / "root-only.db").string();
    // VACUUM INTO writes a complete database of its own even while the service uses the source, so
    // the copy needs no journal beside it.
    Sql(kDatabase, "VACUUM INTO '" + copy + "'");
    Sql(kDatabase, "VACUUM INTO '" + rootOnly + "'");
    ::chmod(copy.c_str(), 0644);
    ::chmod(rootOnly.c_str(), 0600);
    // The target is the copy that eq_user may read, so a refusal can only be due to the link.
    fs::create_symlink(copy, folder / "link.db");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
    // time limits below catch a service that hangs on it.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0666), 0);
    fs::create_directory(folder / "directory");
    std::ofstream(folder / "text.db") << "not a database\n";
    ::chmod((folder / "text.db").c_str(), 0644);

    // The control case: the same user and folder with a plain readable file succeed, which gives
    // the failures below their meaning.
    const Reply readable = Call(kUser, {"list", "--file", copy});
    ASSERT_EQ(readable.result, kOk) << readable.output;
    EXPECT_FALSE(readable.Of("event").empty());
    EXPECT_EQ(Call(kUser, {"count", "--file", copy}).result, kOk);
    for (const char* name : {"root-only.db", "link.db", "fifo", "directory", "missing.db", "text.db"}) {
        const auto start = Clock::now();
        const Reply reply = Call(kUser, {"list", "--file", (folder / name).string()}, 20);
        EXPECT_FALSE(reply.timedOut) << name;
        EXPECT_EQ(reply.result, kFail) << name;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << name;
        EXPECT_EQ(Call(kUser, {"count", "--file", (folder / name).string()}).result, kFail) << name;
    }
    // Opening a name that does not exist must not create a database there.
    EXPECT_FALSE(fs::exists(folder / "missing.db"));
    // Reading must leave no side files next to the caller's database.
    EXPECT_FALSE(fs::exists(copy + "-wal") || fs::exists(copy + "-shm") || fs::exists(copy + "-journal"));
    EXPECT_EQ(Call(nullptr, {"list", "--file", rootOnly}).result, kOk) << "root reads the root-only file";
    fs::remove_all(folder);
}

TEST_F(EventQueriesSandbox, RowReader) {
    char pattern[] = "/tmp/event_rows.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string rows = std::string(pattern) + "/rows.db";
    // The copy supplies the tables, and the rows are then written straight into it. This way the
    // reader meets values that do not have to pass through publishing, such as bytes that are not
    // UTF-8.
    Sql(kDatabase, "VACUUM INTO '" + rows + "'");
    Sql(rows, "DELETE FROM Events", true);
    Sql(rows,
        "INSERT INTO Events (EventId, EventType, Date, DangerLevel, Initiator, FileName) VALUES "
        "(1, 1, datetime(600, 'unixepoch'), 4, 2, '42'), (2, 1, datetime(600, 'unixepoch'), 4, 2, '-1'), "
        "(3, 1, datetime(600, 'unixepoch'), 4, 2, '12abc'), "
        "(4, 1, datetime(600, 'unixepoch'), 4, 2, CAST(X'FFFE' AS TEXT))",
        true);
    const Reply reply = Call(nullptr, {"list", "--file", rows});
    ASSERT_EQ(reply.result, kOk) << reply.output;
    std::vector<std::string> values;
    for (const auto& event : reply.Of("event")) {
        values.push_back(Field(event, "FileName"));
    }
    // Digits with a sign become 32-bit numbers, so '-1' wraps to 4294967295. Text that is no
    // number stays as it is, and undecodable bytes are replaced without failing the row.
    EXPECT_EQ(values, (std::vector<std::string>{"u:42", "u:4294967295", "t:12abc", "t:<CORRUPTED>"}));

    struct Failing {
        const char* row;
        const char* traced;
    };
    // Rows 1 to 4 stay readable, so a failure here shows that one bad row fails the whole call
    // instead of being left out.
    const Failing failing[] = {
        {"(5, 1, datetime(600, 'unixepoch'), 4, 2, 1000, NULL)", "Empty UserName field"},
        {"(5, 1, datetime(600, 'unixepoch'), NULL, 2, NULL, NULL)", "Empty DangerLevel field"},
    };
    for (const Failing& item : failing) {
        // Both cases use id 5; in the first round there is nothing to delete.
        Sql(rows, "DELETE FROM Events WHERE EventId = 5", true);
        Sql(rows,
            std::string("INSERT INTO Events (EventId, EventType, Date, DangerLevel, Initiator, UserId, "
                        "UserName) VALUES ") +
                item.row,
            true);
        EXPECT_EQ(Call(nullptr, {"list", "--file", rows}).result, kFail) << item.traced;
        EXPECT_TRUE(Eventually([&] {
            const auto lines = TraceLines();
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(item.traced) != std::string::npos;
            });
        })) << item.traced;
    }
    fs::remove_all(pattern);
}

TEST_F(EventQueriesSandbox, TasksThatAKillInterruptedAreListedOnceAndReported) {
    // An empty string when the client printed no state, so a wait on it just tries again.
    const auto state = [](const char* task) {
        const Reply reply = Call(nullptr, {"state", task});
        return reply.Of("state").empty() ? std::string() : reply.Of("state")[0].at(1);
    };
    const auto stored = [](const char* task, const char* taskState) {
        return !Sql(kDatabase,
                    std::string("SELECT EventId FROM Events WHERE EventType = 1 AND TaskName = '") + task +
                        "' AND TaskState = '" + taskState + "'")
                    .empty();
    };
    // One scan suspended, another stopped, then the service killed.
    ASSERT_EQ(Call(nullptr, {"start", "Scan_My_Computer"}).result, kOk);
    // The pause has to meet a scan that has reached this state, not one still being started.
    ASSERT_TRUE(Eventually([&] { return state("Scan_My_Computer") == "1"; }));
    ASSERT_EQ(Call(nullptr, {"pause", "Scan_My_Computer"}).result, kOk);
    ASSERT_EQ(Call(nullptr, {"start", "Critical_Areas_Scan"}).result, kOk);
    (void)Call(nullptr, {"stop", "Critical_Areas_Scan"});  // it may have ended by itself
    // Both states have to be in the database before the kill, because a killed process leaves the
    // next run only what is on disk.
    ASSERT_TRUE(
        Eventually([&] { return stored("Scan_My_Computer", "3") && stored("Critical_Areas_Scan", "6"); }));
    // The next start must fall in a later second than these events.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Type 22 marks a start of the service. Taking the count before the restart lets the wait
    // below recognise the new one.
    const std::size_t started = Sql(kDatabase, "SELECT EventId FROM Events WHERE EventType = 22").size();
    // SIGKILL gives the service no chance to end or record its tasks, which is the interruption
    // under test.
    StopService(SIGKILL);
    StartService();
    ASSERT_TRUE(Eventually([&] {
        return Sql(kDatabase, "SELECT EventId FROM Events WHERE EventType = 22").size() == started + 1;
    }));
    // The id and the time, in seconds, of the start just made; the calls below use them as the
    // beginning of this run.
    const Record newest =
        Sql(kDatabase,
            "SELECT EventId, strftime('%s', Date) FROM Events WHERE EventType = 22 ORDER BY EventId DESC")
            .at(0);

    const Reply interrupted = Call(nullptr, {"interrupted", newest[1]});
    ASSERT_EQ(interrupted.result, kOk) << interrupted.output;
    // Only the suspended scan counts as interrupted; the one that reached state 6 was over before
    // the kill.
    ASSERT_EQ(interrupted.Of("task").size(), 1u) << interrupted.output;
    EXPECT_EQ(interrupted.Of("task")[0][2], "Scan_My_Computer");
    EXPECT_EQ(interrupted.Of("task")[0][3], "ODS");
    const std::string reported =
        "SELECT COUNT(*) FROM Events WHERE EventType = 48 AND TaskName = 'Scan_My_Computer' AND EventId > " +
        newest[0];
    // Waits for any report first and then asks for exactly one, so that two reports fail the
    // comparison instead of a time-out hiding them.
    ASSERT_TRUE(Eventually([&] { return Sql(kDatabase, reported) != std::vector<Record>{{"0"}}; }));
    EXPECT_EQ(Sql(kDatabase, reported), std::vector<Record>{{"1"}});
    EXPECT_EQ(Sql(kDatabase,
                  "SELECT COUNT(*) FROM Events WHERE EventType = 48 AND TaskName = 'Critical_Areas_Scan'"),
              std::vector<Record>{{"0"}});

    // The events of this run from its ApplicationStarted on: the newest of each kind but ModuleDownloaded.
    for (const char* seed : {"1", "40", "1", "1", "40"}) {
        ASSERT_EQ(Call(nullptr, {"publish", seed, "FileName=session"}).result, kOk);
    }
    ASSERT_TRUE(Eventually([&] {
        return Sql(kDatabase, "SELECT COUNT(*) FROM Events WHERE FileName = 'session'") ==
               std::vector<Record>{{"5"}};
    }));
    // The newest four events of this run that are not of type 40, to which the start event is
    // added as the fifth. If it is already among the four, it is not added twice.
    std::vector<std::string> expected =
        Column(Sql(kDatabase, "SELECT EventId FROM Events WHERE EventId >= " + newest[0] +
                                  " AND EventType <> 40 ORDER BY EventId DESC LIMIT 4"));
    if (std::find(expected.begin(), expected.end(), newest[0]) == expected.end()) {
        expected.push_back(newest[0]);
    }
    // Sorted as numbers, since as text "10" would come before "9".
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return std::stoll(a) < std::stoll(b); });
    struct Case {
        const char* count;
        std::vector<std::string> ids;
    };
    // The start event is returned whatever the count: 0 and 1 both give it alone, and 5 gives it
    // with the four newest others.
    const Case cases[] = {{"0", {newest[0]}}, {"1", {newest[0]}}, {"5", expected}};
    for (const Case& item : cases) {
        const Reply session = Call(nullptr, {"session", newest[0], item.count});
        ASSERT_EQ(session.result, kOk) << session.output;
        EXPECT_EQ(session.Ids(), item.ids) << item.count;
        for (const auto& event : session.Of("event")) {
            EXPECT_NE(event[2], "40");
        }
    }
    // The auditor may list every event but is refused both of these calls.
    EXPECT_EQ(Call(kAuditor, {"interrupted", newest[1]}).result, kAccessDenied);
    EXPECT_EQ(Call(kAuditor, {"session", newest[0], "5"}).result, kAccessDenied);
}

}  // namespace
