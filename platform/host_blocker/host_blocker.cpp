/*
 * Keeps the blocked hosts as lines of a text file, lists them and releases them. ReadList parses
 * the file anew for each call, so the file is the only copy and nothing is cached. GetBlockedHosts
 * returns the entries; AllowHosts reads the lines, checks that each network holds an entry, writes
 * back the lines that stay and then publishes an event for each one removed. It holds m_writing
 * from the read to the end, so that two releases cannot undo each other's rewrite.
 */
#include "platform/host_blocker/host_blocker.h"

#include <charconv>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "install/install_paths.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/tools/product_files/product_files.h"

namespace platform {
namespace {

using qel::host_blocker::BlockedHost;

// One line of the list: the entry, and the line itself to write back.
struct Line {
    std::string text;
    std::optional<BlockedHost> entry;  // none for a comment or an empty line
    std::string address;               // the address as written
};

bool TakeNumber(std::string_view& rest, std::int64_t& value) {
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The number must end at a blank or at the end of the line: "12 x" gives 12 and leaves " x",
    // while "12x" is refused. A missing number or one beyond 64 bits fails as well.
    if (error != std::errc() || (end != rest.data() + rest.size() && *end != ' ' && *end != '\t')) {
        return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
}

// eSyntaxError for a line that is no entry; lines stays as it was then.
result_t ReadList(const std::string& path, std::vector<Line>& lines) {
    std::string bytes;
    const result_t read = qel::tools::ReadProductFile(path, bytes);
    if (read == ozu::eFileNotFound) {
        lines.clear();
        return ozu::sOk;
    }
    if (OZU_FAILED(read)) {
        return read;
    }
    std::vector<Line> parsed;
    std::istringstream stream(bytes);
    for (std::string text; std::getline(stream, text);) {
        Line line{text, std::nullopt, {}};
        std::string_view rest(text);
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (!rest.empty() && rest.front() != '#') {
            // An entry is an address, two numbers and free text: "<address> 100 200 port scan"
            // gives blockTime 100, unblockTime 200 and the text "port scan". The text may be
            // empty.
            const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
            line.address = std::string(rest.substr(0, end));
            rest.remove_prefix(end);
            BlockedHost entry;
            try {
                entry.host = qel::tools::AddressFromString(line.address.c_str());
            } catch (const std::invalid_argument&) {
                // One bad line fails the whole list, so AllowHosts never rewrites a file that it
                // could not read in full.
                return ozu::eSyntaxError;
            }
            if (!TakeNumber(rest, entry.blockTime) || !TakeNumber(rest, entry.unblockTime)) {
                return ozu::eSyntaxError;
            }
            rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
            entry.text = ozu::types::string8_t(rest.data(), rest.size());
            line.entry = std::move(entry);
        }
        parsed.push_back(std::move(line));
    }
    lines = std::move(parsed);
    return ozu::sOk;
}

// The mask is applied to both sides, so bits of the network address outside it do not matter: with
// a low mask of 0xFF00, host 0x1234 lies in network 0x1207, since both give 0x1200. A mask of
// zeros holds every host of the family.
bool Inside(const qel::tools::IpAddress& host, const qel::host_blocker::IpAddress& network) {
    return host.family == network.address.family &&
           (host.low & network.mask.low) == (network.address.low & network.mask.low) &&
           (host.high & network.mask.high) == (network.address.high & network.mask.high);
}

}  // namespace

HostBlocker::HostBlocker(ozu::IServiceLocator* locator, std::string path)
    : m_locator(locator), m_path(std::move(path)) {}

result_t HostBlocker::GetBlockedHosts(qel::host_blocker::BlockedHostsList& hosts) const {
    // Read without m_writing: a release replaces the file by a rename, so a reader gets either the
    // old list or the new one.
    std::vector<Line> lines;
    const result_t result = ReadList(m_path, lines);
    if (OZU_FAILED(result)) {
        return result;
    }
    qel::host_blocker::BlockedHostsList listed;
    for (Line& line : lines) {
        if (line.entry) {
            listed.push_back(std::move(*line.entry));
        }
    }
    hosts = std::move(listed);
    return ozu::sOk;
}

result_t HostBlocker::AllowHosts(const ozu::types::vector_t<qel::host_blocker::IpAddress>& hosts,
                                 const qel::InitiatorInfo& initiator) {
    // Checked before the file is touched. Inside compares only the address families, so a mask of
    // the other family has to be refused here.
    for (const auto& network : hosts) {
        if ((network.address.family != 4 && network.address.family != 6) ||
            network.mask.family != network.address.family) {
            return ozu::eInvalidArgument;
        }
    }
    if (hosts.empty()) {
        return ozu::sOk;
    }
    const std::lock_guard lock(m_writing);
    std::vector<Line> lines;
    result_t result = ReadList(m_path, lines);
    if (OZU_FAILED(result)) {
        return result;
    }
    // This pass only checks. Nothing is written until every network has matched at least one
    // entry, which is what makes the call all or nothing.
    for (const auto& network : hosts) {
        bool holds = false;
        for (const Line& line : lines) {
            holds = holds || (line.entry && Inside(line.entry->host, network));
        }
        if (!holds) {
            return ozu::eNotFound;
        }
    }
    std::string kept;
    std::vector<std::string> released;
    // Going by lines rather than by networks releases an entry once even when several networks
    // hold it. Comments and empty lines have no entry and are always kept.
    for (const Line& line : lines) {
        bool release = false;
        for (const auto& network : hosts) {
            release = release || (line.entry && Inside(line.entry->host, network));
        }
        if (release) {
            released.push_back(line.address);
        } else {
            // getline dropped the newline, so it is put back; a last line that had none gains one.
            kept += line.text + "\n";
        }
    }
    // Written before any event goes out, so a failed write reports no host as released.
    result = qel::tools::WriteProductFile(m_path, kept, {.created = 0600});
    if (OZU_FAILED(result)) {
        return result;
    }
    // One event for each removed line, with the address as the file spelled it; an address listed
    // twice is reported twice.
    for (const std::string& address : released) {
        qel::Event event(qel::types::EventName::HostUnblocked, qel::types::DangerLevel::Informational,
                         initiator.initiator);
        event.user = initiator.user;
        event.AddData(qel::types::AdditionalName::HostName, address);
        (void)qel::PublishEvent(m_locator, std::move(event));  // released whether or not it is told
    }
    return ozu::sOk;
}

std::string BlockedHostsPath() {
    return qel::install::kBlockedHostsStore.c_str();
}

result_t CreateHostBlocker(ozu::IServiceLocator* locator, std::string path,
                           qel::host_blocker::IHostBlockerState** out) {
    *out = new ozu::Object<HostBlocker, ozu::SimpleObjectFactory>(locator, std::move(path));
    return ozu::sOk;
}

}  // namespace platform
