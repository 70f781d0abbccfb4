/*
 * Turns the files of one directory into events and removes them as it goes. LoadOfflineEvents
 * opens the directory once and does the listing, opening and deleting through that descriptor, so
 * renaming the path meanwhile cannot redirect it. Each listed name is opened and checked again,
 * parsed into a property tree, and converted by ReadOfflineEvent, which takes the mandatory
 * members out first and treats the rest as additional data. A bad file costs only its own event,
 * while a failure of the directory itself ends the run.
 */
#include "product_bl/event_storer/offline_events.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "localization/translator.h"
#include "ozu/fs/unique_fd.h"
#include "ozu/text/convert.h"
#include "qel_common/types/enum_names.h"

namespace qel {

namespace {

using Tree = boost::property_tree::ptree;

using ozu::filesystem::UniqueFd;

// Applied twice to a file: to the directory entry while listing, and to the open descriptor before
// reading, since the entry may be replaced in between. For a regular file of the right owner, mode
// 0644 passes, 0664 fails on the group write bit, and 0244 fails because the owner cannot read it.
bool IsTrustedFile(const struct stat& info, uid_t owner) noexcept {
    return S_ISREG(info.st_mode) && info.st_uid == owner && (info.st_mode & S_IRUSR) != 0 &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The names of the files to read, in ascending byte order.
std::vector<std::string> ListTrustedFiles(int directory, uid_t owner) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so the stream gets a
    // duplicate and the caller's descriptor stays open for openat and unlinkat.
    UniqueFd listing(::dup(directory));
    DIR* stream = listing.IsOpen() ? ::fdopendir(listing.Get()) : nullptr;
    if (stream == nullptr) {
        throw std::system_error(errno, std::generic_category(), "Cannot list the directory");
    }
    listing.Release();  // the stream's now
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        struct stat info {};
        // A symbolic link is judged as a link, so it fails the regular-file test; "." and ".."
        // drop out there too, being directories.
        if (::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            IsTrustedFile(info, owner)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(stream);
    // readdir promises no order. Byte order puts "10" before "9", so names need equal-width
    // numbers to sort by number.
    std::sort(names.begin(), names.end());
    return names;
}

// The file's content; false when it is no longer a file that may be read.
bool ReadTrustedFile(int directory, const std::string& name, uid_t owner, std::string& content) {
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a named pipe put in place
    // after the listing from hanging the thread here.
    const UniqueFd file(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !IsTrustedFile(info, owner)) {
        return false;
    }
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t read = ::read(file.Get(), buffer, sizeof(buffer));
        // A signal that interrupts the read before any data arrives is no error; the same read is
        // tried again.
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            throw std::system_error(errno, std::generic_category(), "Cannot read " + name);
        }
        if (read == 0) {
            return true;
        }
        content.append(buffer, static_cast<std::size_t>(read));
    }
}

// The first character that is not white space picks the format: '{' means JSON, anything else INI.
// Empty or blank text goes to the INI parser and yields an empty tree, so it fails later, on the
// missing EventType.
Tree ParseTree(const std::string& text) {
    const std::locale locale;
    const auto first =
        std::find_if(text.begin(), text.end(), [&](char c) { return !std::isspace(c, locale); });
    std::istringstream stream(text);
    Tree tree;
    if (first != text.end() && *first == '{') {
        boost::property_tree::read_json(stream, tree);
    } else {
        boost::property_tree::read_ini(stream, tree);
    }
    return tree;
}

// The first member of that name, removed from the tree.
Tree TakeMandatory(Tree& tree, const char* name) {
    // Looks at top-level members only. The value is moved out before erase invalidates the
    // iterator. A second member of the same name stays in the tree and is later handled as
    // additional data.
    for (auto member = tree.begin(); member != tree.end(); ++member) {
        if (member->first == name) {
            Tree value = std::move(member->second);
            tree.erase(member);
            return value;
        }
    }
    throw std::runtime_error(std::string("mandatory field '") + name + "' was not found");
}

}  // namespace

Event ReadOfflineEvent(const std::string& text, bool& parseFailed) {
    // Stays true if ParseTree throws, which is how the caller tells unreadable text from a wrong
    // member.
    parseFailed = true;
    Tree tree = ParseTree(text);
    parseFailed = false;

    // Taking the three mandatory members out leaves only additional data for the loop below. With
    // several missing, the error names the first in this order.
    const auto type = types::FromString<types::EventName::Type>(TakeMandatory(tree, "EventType").data());
    const auto level = types::FromString<types::DangerLevel::Type>(TakeMandatory(tree, "DangerLevel").data());
    const auto date = TakeMandatory(tree, "Date").get_value<std::int64_t>();

    Event event(type, level, types::Initiator::Product);
    event.id = 0;
    event.date = date;
    // Only a member's own text is used: a nested JSON object or an INI section has none, and its
    // children are not visited.
    for (const auto& [key, member] : tree) {
        const auto name = types::FromString<types::AdditionalName::Type>(key);
        std::string value = member.data();
        TrMessage message;
        // A value that deserializes as a message is replaced by its translation; any other text is
        // kept as it is.
        if (Deserialize(value, message)) {
            value = tr(message);
        }
        if (OZU_FAILED(event.AddData(name, ozu::text::NativeToUtf16(value)))) {
            throw std::bad_alloc();
        }
    }
    return event;
}

void LoadOfflineEvents(ozu::ITracer* tracer, const OfflineEventsSource& source,
                       std::vector<Event>& batch) noexcept {
    try {
        // A trailing slash would make the kernel follow a link in place of the directory.
        std::string directoryPath = source.directory;
        // Stops at one character so that "/" survives; "/a/b//" becomes "/a/b".
        while (directoryPath.size() > 1 && directoryPath.ends_with('/')) {
            directoryPath.pop_back();
        }
        const UniqueFd directory(
            ::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (directory.Get() < 0 || ::fstat(directory.Get(), &info) != 0) {
            throw std::system_error(errno, std::generic_category(), "Cannot open " + source.directory);
        }
        if (info.st_uid != source.owner) {
            throw std::runtime_error(source.directory + " is not owned by the expected user");
        }
        for (const std::string& name : ListTrustedFiles(directory.Get(), source.owner)) {
            const std::string path = directoryPath + "/" + name;
            std::string content;
            bool parseFailed = true;
            try {
                // The continue also skips the unlink below, so a file that fails the second check
                // stays in place.
                if (!ReadTrustedFile(directory.Get(), name, source.owner, content)) {
                    continue;
                }
                batch.push_back(ReadOfflineEvent(content, parseFailed));
                OZU_TRACE(tracer, ozu::eTraceInfo, "Offline event has been loaded from file: " << path);
            } catch (const std::exception& error) {
                // Control goes on to the unlink after this handler, so a malformed file is deleted
                // as well and is not met again at the next load.
                if (parseFailed) {
                    OZU_TRACE(tracer, ozu::eTraceError, "Error on parse offline event file: " << path);
                } else {
                    OZU_TRACE(tracer, ozu::eTraceError,
                              "Error on traverse offline event file: '" << path << "': " << error.what());
                }
            }
            ::unlinkat(directory.Get(), name.c_str(), 0);
        }
    } catch (const std::exception& error) {
        // Events appended before the failure stay in the batch.
        OZU_TRACE(tracer, ozu::eTraceError, "Error on fetching offline events: " << error.what());
    } catch (...) {
        OZU_TRACE(tracer, ozu::eTraceError, "Unexpected error on fetching offline events");
    }
}

}  // namespace qel
