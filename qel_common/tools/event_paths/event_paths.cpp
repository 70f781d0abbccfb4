/*
 * Text-only helpers for paths: they strip a process root prefix, cut at a marker and join two
 * parts, without looking at the file system.
 */
#include "qel_common/tools/event_paths/event_paths.h"

#include <string_view>

namespace qel::tools {

bool StripProcRootPrefix(const ozu::types::string8_t& path, ozu::types::string8_t& out) {
    constexpr std::string_view kProc = "/proc/";
    constexpr std::string_view kRoot = "/root/";
    const std::string_view text = path.view();
    if (!text.starts_with(kProc)) {
        return false;
    }
    std::size_t at = kProc.size();
    // Only digits are skipped, so "/proc/self/root/x" does not match and out stays as it was.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        ++at;
    }
    if (text.substr(at, kRoot.size()) != kRoot) {
        return false;
    }
    // Stepping back by one keeps the slash that ends the prefix: "/proc/42/root/etc/x" gives
    // "/etc/x", and "/proc/42/root/" gives "/".
    const std::string_view rest = text.substr(at + kRoot.size() - 1);
    out = ozu::types::string8_t(rest.data(), rest.size());
    return true;
}

ozu::types::string8_t CutAtMarker(const ozu::types::string8_t& path, const char* marker) {
    const std::string_view text = path.view();
    if (text.empty() || text.front() != '/') {
        return path;
    }
    // The first occurrence counts, and the marker itself is cut off too.
    const std::size_t found = text.find(marker);
    return found == std::string_view::npos ? path : ozu::types::string8_t(text.data(), found);
}

ozu::types::string8_t AppendPath(const ozu::types::string8_t& base, const ozu::types::string8_t& relative) {
    ozu::types::string8_t joined(base);
    if (relative.empty()) {
        return joined;
    }
    // An empty base gets no slash, so the result stays relative. A slash that starts relative is
    // kept: "/a" and "/b" give "/a//b".
    if (!joined.empty() && joined.view().back() != '/') {
        joined.append("/", 1);
    }
    // From relative's own storage, which joined, a copy, does not share.
    joined.append(relative.data(), relative.size());
    return joined;
}

ContainerObjectId UnknownContainerObjectId() {
    ContainerObjectId id;
    id.id = "Unknown";
    id.name = "Unknown";
    return id;
}

}  // namespace qel::tools
