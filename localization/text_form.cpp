// The text form of a message: "#<#" id, then "#@#" and each parameter, then "#>#".

#include <algorithm>
#include <string_view>

#include "localization/translator.h"

namespace qel {
namespace {

constexpr std::string_view kOpen = "#<#";
constexpr std::string_view kSeparator = "#@#";
constexpr std::string_view kClose = "#>#";

// A text up to its first zero character.
std::string_view UpToZero(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// Calls itself for a nested message, which lands right after its separator: id 5 with the text "a"
// and a nested id 7 gives "#<#5#@#a#@##<#7#>##>#". A parameter with neither part writes the
// separator alone and so reads back as an empty text.
void Write(const TrMessage& message, std::string& out) {
    out += kOpen;
    out += std::to_string(static_cast<std::uint32_t>(message.id));
    for (const TrMessage::Param& param : message.params) {
        out += kSeparator;
        if (param.text) {
            out += UpToZero({param.text->data(), param.text->size()});
        } else if (param.message) {
            Write(*param.message, out);
        }
    }
    out += kClose;
}

bool IsMarker(std::string_view text, std::size_t at) {
    // The length test comes first so that the three reads stay inside the text.
    return text.size() - at >= 3 && text[at] == '#' && text[at + 2] == '#' &&
           (text[at + 1] == '<' || text[at + 1] == '>' || text[at + 1] == '@');
}

// The markers "#<#", "#@#" and "#>#" found left to right, each a token, and the non-empty texts
// between them.
std::vector<std::string_view> Tokenize(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    // "#<#12#@#ab#>#" gives "#<#", "12", "#@#", "ab" and "#>#". The scan jumps past a whole
    // marker, so two markers cannot share a "#".
    for (std::size_t at = 0; at < text.size();) {
        if (!IsMarker(text, at)) {
            ++at;
            continue;
        }
        if (at > start)
            tokens.push_back(text.substr(start, at - start));
        tokens.push_back(text.substr(at, 3));
        at += 3;
        start = at;
    }
    if (start < text.size())
        tokens.push_back(text.substr(start));
    return tokens;
}

// A recursive descent over the tokens with one shared position. The tokens are views, so the text
// they were cut from must outlive the reader.
class Reader {
public:
    explicit Reader(std::vector<std::string_view> tokens) : m_tokens(std::move(tokens)) {}

    bool AtEnd() const { return m_next == m_tokens.size(); }

    bool ReadMessage(TrMessage& out) {
        if (!Take(kOpen) || AtEnd())
            return false;
        const std::string_view id = m_tokens[m_next];
        // Tokens are never empty, so an accepted id has at least one digit; a marker in its place
        // fails on the "#".
        if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        out.id = static_cast<Msg>(static_cast<std::uint32_t>(std::stoull(std::string(id))));
        ++m_next;
        if (Peek(kSeparator) && !ReadParams(out))
            return false;
        return Take(kClose);
    }

private:
    bool Peek(std::string_view token) const { return !AtEnd() && m_tokens[m_next] == token; }

    bool Take(std::string_view token) {
        if (!Peek(token))
            return false;
        ++m_next;
        return true;
    }

    bool ReadParams(TrMessage& out) {
        while (Take(kSeparator)) {
            if (AtEnd())
                return false;
            TrMessage::Param param;
            // The tokenizer emits nothing for an empty text, so a marker straight after the
            // separator means one. It is left unread for the loop or for ReadMessage to take.
            if (Peek(kClose) || Peek(kSeparator)) {
                param.text.emplace();
            } else if (Peek(kOpen)) {
                param.message.emplace();
                // The nested call consumes its own closing marker, so the loop goes on with the
                // outer message's next separator.
                if (!ReadMessage(*param.message))
                    return false;
            } else {
                const std::string_view text = UpToZero(m_tokens[m_next++]);
                param.text.emplace(text.data(), text.size());
            }
            out.params.push_back(std::move(param));
        }
        return true;
    }

    std::vector<std::string_view> m_tokens;
    std::size_t m_next = 0;
};

}  // namespace

std::string Serialize(const TrMessage& message) {
    std::string out;
    Write(message, out);
    return out;
}

bool Deserialize(const std::string& text, TrMessage& out) {
    Reader reader(Tokenize(text));
    // Anything after the closing marker, even a second well-formed message, makes the result
    // false.
    return reader.ReadMessage(out) && reader.AtEnd();
}

}  // namespace qel
