// Offline events: what the launcher did, left as files for the service, which stores each event and
// deletes its file when it next runs. A file is made write-only and becomes readable for its owner
// only once complete; the service takes no other, so it never reads half an event.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "qel_common/types/enum_names.h"
#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"
#include "version/product_version.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/launcher";
constexpr mode_t kWriting = 0200;
constexpr mode_t kPublished = 0400;
// Another file of the same event in the same microsecond moves the name on by one microsecond.
constexpr int kNameAttempts = 8;
constexpr long kNanosecondsPerMicrosecond = 1000;

using types::AdditionalName;
using types::DangerLevel;

// The danger level of an event the launcher sends, and whether it carries the product version.
struct EventKind {
    EventName event;
    DangerLevel::Type level;
    bool productVersion;
};

constexpr std::array kEventKinds = {
    EventKind{types::EventName::IntegrityCheckFailed, DangerLevel::Error, false},
    EventKind{types::EventName::OSRebootRequired, DangerLevel::Informational, true},
    EventKind{types::EventName::ProgramRestartRequired, DangerLevel::Informational, true},
    EventKind{types::EventName::PatchInstalled, DangerLevel::Informational, true},
    EventKind{types::EventName::PatchInstallError, DangerLevel::Error, false},
    EventKind{types::EventName::PatchRollbackCompleted, DangerLevel::Informational, false},
    EventKind{types::EventName::PatchRollbackError, DangerLevel::Error, false},
    EventKind{types::EventName::PatchInstallStarted, DangerLevel::Informational, true},
    EventKind{types::EventName::KernelModuleBuildFailed, DangerLevel::Error, false},
};

timespec SystemClock() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

EventClock g_clock = &SystemClock;

const EventKind& KindOf(EventName event) {
    for (const EventKind& kind : kEventKinds) {
        if (kind.event == event)
            return kind;
    }
    QEL_SUPERVISOR_THROW(kSource, std::invalid_argument(Format("The launcher sends no event %1% (%2%)",
                                                               types::ToString(event), event)));
}

// The local time as 2021-03-04T05:06:07.123456.
std::string LocalTimeText(const timespec& time) {
    tm fields{};
    if (::localtime_r(&time.tv_sec, &fields) == nullptr)
        QEL_SUPERVISOR_THROW(kSource, std::runtime_error("could not convert calendar time to local time"));
    std::array<char, 64> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &fields);
    return Format("%1%.%2$06d", std::string(text.data(), length), time.tv_nsec / kNanosecondsPerMicrosecond);
}

void NextMicrosecond(timespec& time) {
    constexpr long kNanosecondsPerSecond = 1'000'000'000;
    time.tv_nsec += kNanosecondsPerMicrosecond;
    if (time.tv_nsec >= kNanosecondsPerSecond) {
        time.tv_nsec -= kNanosecondsPerSecond;
        ++time.tv_sec;
    }
}

}  // namespace

EventClock SetEventClock(EventClock clock) noexcept {
    const EventClock previous = g_clock;
    g_clock = clock != nullptr ? clock : &SystemClock;
    return previous;
}

void Launcher::SendEvent(const ProductPaths& paths, EventName event, AdditionalEventFields fields) const {
    const EventKind& kind = KindOf(event);
    std::map<AdditionalName::Type, std::string> values;
    for (auto& [name, value] : fields)
        values.emplace(name, std::move(value));
    if (kind.productVersion)
        values[AdditionalName::PatchVersion] = qel::version::kText;

    timespec now = g_clock();
    const std::string eventName = types::ToString(event);

    boost::property_tree::ptree tree;
    tree.put("EventType", eventName);
    tree.put("DangerLevel", types::ToString(kind.level));
    tree.put("Date", std::time(nullptr));
    for (const auto& [name, value] : values)
        tree.put(types::ToString(name), value);
    std::ostringstream text;
    boost::property_tree::ini_parser::write_ini(text, tree);

    Path path;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        path = paths.OfflineEventsDir() / Format("%1%.%2%", LocalTimeText(now), eventName);
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kWriting);
        const int error = errno;
        if (descriptor < 0 && (error != EEXIST || attempt + 1 == kNameAttempts))
            QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Can't create %1%", path)));
        NextMicrosecond(now);
    }
    // The stream owns the descriptor from here on and closes it when it goes.
    boost::iostreams::stream<boost::iostreams::file_descriptor_sink> file(
        boost::iostreams::file_descriptor_sink(descriptor, boost::iostreams::close_handle));
    file.exceptions(std::ios::badbit | std::ios::failbit);
    file << text.str();
    file.flush();
    if (::fchmod(descriptor, kPublished) != 0) {
        const int error = errno;
        QEL_SUPERVISOR_THROW(kSource, SystemError(error, Format("Can't chmod %1%", path)));
    }
    LogFormat("Event %1% has written to %2%", text.str(), path);
}

void Launcher::SendEvents(const std::vector<ProductPaths>& products, EventName event,
                          const AdditionalEventFields& fields) const {
    for (const ProductPaths& paths : products)
        SendEvent(paths, event, fields);
}

}  // namespace qel::supervisor
