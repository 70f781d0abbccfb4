/*
 * Turns dotted version text into four numbers and written-out line breaks into real ones, with
 * plain scans that keep no state.
 */
#include "qel_common/supervisor/version.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace qel::tools {
namespace {

// 0 for a piece that std::stoi refuses.
std::int32_t ReadPart(std::string_view piece) {
    try {
        return std::stoi(std::string(piece));
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
}

}  // namespace

supervisor::Version ParseVersion(const std::string& text) {
    // The zeros remain for pieces the loop does not reach: "10.1" gives 10, 1, 0, 0. A bad piece
    // does not stop it: "10.x.3" gives 10, 0, 3, 0.
    std::array<std::int32_t, 4> parts{};
    std::string_view rest = text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t dot = rest.find('.');
        parts[i] = ReadPart(rest.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return supervisor::Version(parts[0], parts[1], parts[2], parts[3]);
}

std::string UnescapeNewlines(const std::string& text) {
    constexpr std::string_view kEscape = "\\n";
    std::size_t match = text.find(kEscape);
    if (match == std::string::npos)
        return text;
    std::string result;
    // Each match turns two characters into one, so the result never outgrows the text and this
    // single reservation is enough.
    result.reserve(text.size());
    std::size_t from = 0;
    for (; match != std::string::npos; match = text.find(kEscape, from)) {
        result.append(text, from, match - from);
        result += '\n';
        from = match + kEscape.size();
    }
    result.append(text, from);
    return result;
}

}  // namespace qel::tools
