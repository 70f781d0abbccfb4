// The launcher's hold on a running product and on the events database it leaves: the stop of the
// watchdog server that runs a tree, and the database made whole before another version opens it.

#include <signal.h>
#include <sqlite3.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include <boost/filesystem/operations.hpp>

#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/launcher";
constexpr timespec kProbeInterval = {0, 100'000'000};

void SleepProbeInterval() {
    timespec rest = kProbeInterval;
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace

bool Launcher::StopProduct(const ProductPaths& paths, const PatchPaths& version) const {
    int pid = 0;
    if (!IsPatchRunning(paths, version, &pid))
        return false;
    Log("Stopping product...");
    // A process that ended since the check is what was asked for.
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH)
        QEL_SUPERVISOR_THROW(kSource, std::system_error(errno, std::system_category()));
    while (::kill(pid, 0) == 0)
        SleepProbeInterval();
    if (errno != ESRCH)
        QEL_SUPERVISOR_THROW(kSource, std::system_error(errno, std::system_category()));
    Log("Product stopped");
    return true;
}

void Launcher::CheckpointEvents(const Path& database) const {
    boost::system::error_code error;
    if (!boost::filesystem::exists(database.string() + "-wal", error))
        return;
    // SQLite reads the log as it opens the database, the checkpoint writes it into the database and the
    // last connection's close removes it. A database it cannot open is left to the service's own checks.
    sqlite3* connection = nullptr;
    int result = sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 5000);
        result = sqlite3_exec(connection, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    const std::string reason = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(result);
    const int closed = sqlite3_close(connection);
    if (result == SQLITE_OK)
        result = closed;
    if (result == SQLITE_OK)
        LogFormat("Write-ahead log of %1% written into it", database);
    else
        LogFormat("Can't write the write-ahead log of %1% into it. Reason: %2%", database, reason);
}

void Launcher::CarryEvents(const PatchPaths& from, const PatchPaths& to) const {
    const Path oldEvents = from.EventsDb();
    boost::system::error_code error;
    if (!boost::filesystem::exists(oldEvents, error))
        return;
    CheckpointEvents(oldEvents);
    const Path newEvents = to.EventsDb();
    if (!boost::filesystem::exists(boost::filesystem::symlink_status(newEvents, error))) {
        boost::filesystem::create_directories(newEvents.parent_path());
        CreateHardlink(newEvents, oldEvents);
    }
}

}  // namespace qel::supervisor
