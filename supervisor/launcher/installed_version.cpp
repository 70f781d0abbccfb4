// What the launcher asks about the installed versions: a tree's version and product name, whether
// its watchdog server runs, the kind of installation at hand, and the product ini file's
// interception switch and computer identity.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "ozu/exceptions/exceptions.h"
#include "ozu/fs/unique_fd.h"
#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/launcher";
// A pid file holds a decimal process id and perhaps a line end.
constexpr off_t kMaxPidFileSize = 9;
// The watchdog server holds its lock only while it writes the file; a lock held longer than this
// is somebody else's, and waiting on it must not hang a status or stop request.
constexpr auto kLockPatience = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(50);

// A decimal int at the start of the text: an optional sign, then digits, then anything.
std::optional<int> ReadPid(std::string_view text) {
    // std::from_chars takes a minus sign but no plus, so a plus is removed here. The second check
    // keeps "+-5" from passing as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    int value = 0;
    // Parsing stops at the first character that is no digit: "1234" with a line end gives 1234. A
    // leading blank, a lack of digits or a number beyond int gives no value.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

std::string UpperHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char byte : bytes) {
        // The casts keep bytes from 0x80 up from becoming negative indexes where char is signed. A
        // line end, byte 0x0A, becomes "0A".
        text += kDigits[static_cast<unsigned char>(byte) >> 4];
        text += kDigits[static_cast<unsigned char>(byte) & 0xF];
    }
    return text;
}

void LogNotRunning(const std::string& reason) {
    LogFormat("Product not running (%1%)", reason);
}

}  // namespace

Version Launcher::GetPatchVersion(const PatchPaths& version) const {
    boost::property_tree::ptree manifest;
    ReadIni(version.Manifest(), manifest);
    const std::string text = manifest.get<std::string>("ProductVersion");
    static const std::regex kFormat(R"((\d+)\.(\d+)\.(\d+)\.(\d+))");
    std::smatch groups;
    if (!std::regex_match(text, groups, kFormat))
        QEL_SUPERVISOR_THROW(kSource, std::runtime_error(Format("Wrong version format '%1%'", text)));
    // std::stoi, so that a group beyond 32 bits fails instead of reading as some other number.
    return Version(std::stoi(groups[1]), std::stoi(groups[2]), std::stoi(groups[3]), std::stoi(groups[4]));
}

void Launcher::ReadPatchManifest(const PatchPaths& version, PatchManifest& manifest) const {
    const Path path = version.Manifest();
    std::ifstream file(path.string());
    if (!file.good())
        QEL_SUPERVISOR_THROW(kSource, std::logic_error(Format("Manifest %1% not found", path)));
    if (const result_t result = tools::ParsePatchManifest(file, manifest); OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(kSource, __LINE__, result)
            << Format("Can't read manifest %1%", path);
    }
}

std::string Launcher::GetProductName(const PatchPaths& version, const std::string& language) const {
    PatchManifest manifest;
    ReadPatchManifest(version, manifest);
    const auto entry = manifest.Localizations.find(language);
    if (entry != manifest.Localizations.end())
        return entry->second.ProductName;
    // at() throws when English is missing too, where operator[] would add an empty entry and
    // return an empty name.
    return manifest.Localizations.at("en").ProductName;
}

// Goes from the pid file to a process and from there to its executable, which has to be the same
// file as this tree's wdserver. A pid left behind by a dead server and since given to another
// program is therefore not taken for the product. Ordinary signs of a stopped product return
// false; system errors on the pid file throw.
bool Launcher::IsPatchRunning(const ProductPaths& paths, const PatchPaths& version, int* pid) const {
    const Path pidFile = paths.WdserverPidFile();
    // Closing the file drops the lock taken below.
    const ozu::filesystem::UniqueFd file(::open(pidFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        // Saved at once, because building the message can change errno.
        const int error = errno;
        if (error != ENOENT)
            QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Can't open %1% file", pidFile)));
        LogNotRunning(
            Format("Can't open %1% file. Reason: %2%", pidFile, std::system_category().message(ENOENT)));
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    // The lock is shared, so several readers can hold it together, while a writer's exclusive lock
    // makes the call fail with EWOULDBLOCK. LOCK_NB turns the wait into polling that the deadline
    // can end; a call interrupted by a signal is retried the same way.
    while (::flock(file.Get(), LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline)
            QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Lock of pid-file %1% failed", pidFile)));
        std::this_thread::sleep_for(kLockRetry);
    }

    struct stat status = {};
    // The size is taken under the lock, so that a writer that holds the lock is not caught between
    // emptying the file and filling it.
    if (::fstat(file.Get(), &status) != 0)
        QEL_SUPERVISOR_THROW(kSource, SystemError(errno, "fstat syscall failed"));
    if (status.st_size == 0) {
        LogNotRunning(Format("Pid-file %1% is empty", pidFile));
        return false;
    }
    if (status.st_size > kMaxPidFileSize) {
        QEL_SUPERVISOR_THROW(kSource, std::logic_error(Format("Pid-file %1% has unexpected size %2%", pidFile,
                                                              status.st_size)));
    }
    if (::lseek(file.Get(), 0, SEEK_SET) < 0) {
        const int error = errno;
        QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Can't lseek pid-file %1%", pidFile)));
    }
    std::string content(static_cast<std::size_t>(status.st_size), '\0');
    // read sets errno only when it fails, so clearing it first tells a failure from a short read.
    // After a short read the rest of content stays zero bytes, at which ReadPid stops.
    errno = 0;
    const ssize_t count = ::read(file.Get(), content.data(), content.size());
    if (count < static_cast<ssize_t>(content.size()) && errno != 0) {
        const int error = errno;
        QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Can't read pid-file %1%", pidFile)));
    }

    const std::optional<int> number = ReadPid(content);
    if (!number) {
        LogNotRunning(Format("Pid-file %1% has wrong content '%2%'", pidFile, UpperHex(content)));
        return false;
    }
    // Filled before the process is checked, so the caller can receive a number together with the
    // answer false; the earlier returns leave it untouched.
    if (pid != nullptr)
        *pid = *number;
    std::string executable;
    if (const std::error_code error = GetProcessExecutable(*number, executable)) {
        LogNotRunning(Format("Access to process with pid %1% failed. Reason: %2%", *number, error.message()));
        return false;
    }
    // With the error argument, equivalent returns false instead of throwing when the files cannot
    // be compared, and that case ends in the mismatch message below.
    boost::system::error_code error;
    if (boost::filesystem::equivalent(Path(executable), version.Wdserver(), error)) {
        LogFormat("Product running (PID:%1%)", *number);
        return true;
    }
    LogNotRunning(Format("%1% != %2%, PID: %3%", version.Wdserver(), Path(executable), *number));
    return false;
}

InstallMode Launcher::GetInstallMode(const PatchPaths& current, const PatchPaths& previous) const {
    const bool currentExists = boost::filesystem::exists(current.Root());
    const bool previousExists = boost::filesystem::exists(previous.Root());
    // Renaming is tested first and wins even when the current root exists as well. Equal roots
    // rule it out, so the same product passed as both gives UpgradeWithoutRenaming or Install.
    if (current.Root() != previous.Root() && previousExists)
        return InstallMode::UpgradeWithRenaming;
    return currentExists ? InstallMode::UpgradeWithoutRenaming : InstallMode::Install;
}

bool Launcher::UseFanotify(const boost::property_tree::ptree& ini) const {
    // The match covers the whole text and is case-sensitive: "yes" turns it on, "Yes" or "true"
    // with a trailing blank does not.
    static const std::regex kOn("true|yes|1");
    const bool on = std::regex_match(ini.get<std::string>("General.UseFanotify", "no"), kOn);
    Log(on ? "Fanotify is ON" : "Fanotify is OFF");
    return on;
}

result_t Launcher::GetPcid(const boost::property_tree::ptree& ini, ozu::guid_t& pcid) const {
    const std::string text = ini.get<std::string>("General.PCID", "");
    // A parse failure becomes a result code, and since the assignment is then not reached, pcid
    // keeps the caller's value.
    try {
        pcid = ozu::GuidFromString(text);
        return ozu::sOk;
    } catch (const std::exception&) {
        LogFormat("Bad PCID format from the config: %1%", text);
        return ozu::eFail;
    }
}

void Launcher::WritePcid(const ProductPaths& paths, const ozu::guid_t& pcid) const {
    // WriteTextFile also puts the GUID into the log.
    WriteTextFile(paths.PcidFile(), ozu::GuidToString(pcid));
}

}  // namespace qel::supervisor
