#pragma once
// The service's own files under its data tree: opened without following any link below the tree's
// root (every directory relative to its parent), read and replaced whole; a damaged one is moved aside
// under a new dated name and reported on every road an administrator watches: the trace, syslog,
// standard error and an event left in the offline-events directory, which the event storer takes as
// soon as it runs, whichever part of the service found the damage. A settings file keeps a last good
// copy beside it, written with every change, that stands in for a damaged file.
//
// Free functions without shared state; any thread may call them. Paths may be of any length.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "install/install_paths.h"
#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"
#include "qel_common/tools/fs_process/fs_process.h"

namespace qel::tools {

inline constexpr auto kProductDataTree = install::Join(install::kDataDir, "/");
using install::kOfflineEventsDirectory;

// Opens `path` with `flags` and O_NOFOLLOW | O_CLOEXEC. `tree` (a directory ending in "/") is opened as
// the system finds it; every directory of the path below it is opened relative to its parent with
// O_NOFOLLOW, so that a link there, or a final link, fails with ELOOP; a ".." below it with EACCES. The
// one exception is the layout's own links directly in `tree` (private, install-current, install-upgrade,
// install-previous, install-failed) when they lead to a directory inside `tree`: they are followed on
// the way and as the directory itself that O_DIRECTORY opens (the private data -> install-current -> a
// version tree). A path outside `tree` is walked the same way from its own directory, without that
// exception. -1 with errno on failure.
int OpenBelow(std::string_view tree, PathText path, int flags, mode_t mode = 0) noexcept;
// OpenBelow the data tree.
int OpenProductFile(PathText path, int flags, mode_t mode = 0) noexcept;
// The directory itself, opened read-only the same way.
int OpenProductDirectory(PathText path) noexcept;

// The whole content of a regular file opened with OpenProductFile: sOk; eFileNotFound when there is
// none; eLinkRefused for a link; eInvalidType for an entry that is not a regular file; the errno result
// otherwise.
result_t ReadProductFile(PathText path, std::string& content);
// WriteFileAtomically with the file's directory opened by OpenProductDirectory; a link in the file's
// place is replaced, never followed.
result_t WriteProductFile(PathText path, std::string_view content, ReplacedFileMode mode = {});

// Moves the entry at `path`, whatever it is (a link itself, never its target), to
// "<path>.damaged-<UTC date>-<time>" ("-2", "-3" ... appended when that name is taken), never replacing
// anything: sOk with the new path in movedTo, or the failure.
result_t MoveAside(PathText path, std::string& movedTo);

// What took the place of a damaged file.
enum class Recovery {
    Recreated,     // a new, empty store
    LastGoodCopy,  // the copy of the file that was last read or written whole
    Defaults,      // no file: the defaults are in use
};

struct DamagedFile {
    std::string path;
    std::string reason;   // what is wrong with it
    std::string movedTo;  // where it went; empty when it could not be moved
    Recovery recovery = Recovery::Defaults;
};

// The line that tells of it: "<path> is damaged (<reason>) and was moved to <movedTo>; <recovery>".
std::string DescribeDamagedFile(const DamagedFile& file);
// Traces that line at 300 (tracer may be null), writes it to syslog and standard error, and leaves an
// IntegrityCheckFailed event (danger level Error, FileName the path, Reason the rest) in
// `offlineEvents`. Throws nothing.
void ReportDamagedFile(ozu::ITracer* tracer, const DamagedFile& file,
                       const std::string& offlineEvents = kOfflineEventsDirectory.c_str()) noexcept;

// "<path>.last-good"
std::string LastGoodCopyPath(std::string_view path);

// Takes the content of a settings file into the caller's record: true when it did, false with the
// reason when the content is not such a file (the record then stays as it was).
using SettingsParser = std::function<bool(const std::string& content, std::string& reason)>;

// Reads the settings file at `path` with `parse`. A good file refreshes its last good copy when that
// differs; a damaged one (unreadable, a link, not a regular file, or refused by parse) is moved aside
// and reported, and its last good copy, when parse takes it, is put back in its place. sOk when a file or
// its copy was taken; sFalse when there is no file or neither was good (the caller keeps its defaults).
result_t LoadSettingsFile(ozu::ITracer* tracer, const std::string& path, const SettingsParser& parse,
                          const std::string& offlineEvents = kOfflineEventsDirectory.c_str());
// WriteProductFile, then the same content as the file's last good copy; the copy's failure is only
// traced, since the file itself is written.
result_t WriteSettingsFile(ozu::ITracer* tracer, const std::string& path, std::string_view content,
                           ReplacedFileMode mode = {});

}  // namespace qel::tools
