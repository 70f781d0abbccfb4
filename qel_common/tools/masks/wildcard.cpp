/*
 * Walks the pattern and the text in step, one byte at a time, and calls itself only to try the
 * places where the pattern after a "*" may resume. WildcardMatch hands the text to Match twice, as
 * the fixed start for the leading-period rule and as the moving cursor. Unless a trailing "*"
 * takes the rest, both strings must end together, so a mask covers the whole text and not a part
 * of it.
 */
#include "qel_common/tools/masks/wildcard.h"

#include <cstring>

namespace qel::tools {
namespace {

constexpr int kMatch = 0;
constexpr int kNoMatch = 1;

// True when the text character at `position` is a "." that only a literal "." may match.
bool IsLeadingPeriod(const char* start, const char* position, uint32_t flags) {
    if ((flags & kWildcardPeriod) == 0 || *position != '.') {
        return false;
    }
    // At `start` the first operand decides, so position[-1] is never read before the text.
    return position == start || ((flags & kWildcardPathName) != 0 && position[-1] == '/');
}

// `start` is where the text began, for the leading-period rule; recursion for "*" drops that rule,
// as a period inside the rest is no longer leading.
int Match(const char* pattern, const char* start, const char* text, uint32_t flags) {
    const bool pathMode = (flags & kWildcardPathName) != 0;
    while (*pattern != '\0') {
        switch (*pattern) {
            case '?':
                if (*text == '\0' || (pathMode && *text == '/') || IsLeadingPeriod(start, text, flags)) {
                    return kNoMatch;
                }
                break;
            case '*': {
                while (pattern[1] == '*') {
                    ++pattern;
                }
                if (IsLeadingPeriod(start, text, flags)) {
                    return kNoMatch;
                }
                const char* rest = pattern + 1;
                if (*rest == '\0') {
                    return pathMode && std::strchr(text, '/') != nullptr ? kNoMatch : kMatch;
                }
                // Since "*" cannot cross a "/", only the nearest one can end it, and no other
                // place needs a try.
                if (pathMode && *rest == '/') {
                    text = std::strchr(text, '/');
                    if (text == nullptr) {
                        return kNoMatch;
                    }
                    pattern = rest;  // the "/" now matches literally
                    continue;
                }
                const uint32_t inner = flags & ~kWildcardPeriod;
                // Tries the nearest offset first: "*.txt" on "a.b.txt" fails at 0 to 2 and matches
                // at 3.
                for (; *text != '\0'; ++text) {
                    if (Match(rest, start, text, inner) == kMatch) {
                        return kMatch;
                    }
                    if (pathMode && *text == '/') {
                        return kNoMatch;
                    }
                }
                return kNoMatch;
            }
            case '\\':
                // A "\" at the end of the pattern has nothing to quote and is compared as itself.
                if ((flags & kWildcardNoEscape) == 0 && pattern[1] != '\0') {
                    ++pattern;
                }
                [[fallthrough]];
            default:
                if (*pattern != *text) {
                    return kNoMatch;
                }
                break;
        }
        ++pattern;
        ++text;
    }
    return *text == '\0' ? kMatch : kNoMatch;
}

}  // namespace

int WildcardMatch(const char* pattern, const char* text, uint32_t flags) noexcept {
    return Match(pattern, text, text, flags);
}

}  // namespace qel::tools
