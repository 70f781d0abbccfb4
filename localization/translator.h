#pragma once
// The translator: the process-wide message catalogue, rendering of messages in the current
// interface language, their text form, and the loading of a language's resource file.
//
// Threads: SetLocalization replaces the catalogue and the language without a lock, so each
// program calls it once during start-up, before other threads use the library. Everything else
// only reads and may run on any number of threads at once. Without SetLocalization the
// catalogue holds the English texts and the language is "en".

#include <string>
#include <vector>

#include "localization/msg.h"
#include "localization/tr_message.h"
#include "ozu/rtl/result.h"

namespace ozu {
struct ITracer;
}

namespace qel {

// Texts returned in place of a text that cannot be produced.
inline constexpr char kUnknownMessageText[] = "63fc5ebd-ec5d-4486-91be-7c6efced3a77";
inline constexpr char kBadFormatText[] = "7b3c8d00-7a6d-4291-bc54-7c8a3bfbdbfe";
inline constexpr char kBadParameterText[] = "8ddb986f-2315-4152-a175-28ff415dd839";
inline constexpr char kBadListText[] = "d5a4a825-b86a-48f0-b275-9c21d312294f";

// How loaded texts are stored: converted to the multibyte encoding of the current C locale, or
// kept in UTF-8.
enum class Charset : int { Locale = 0, Utf8 = 1 };

namespace TranslationInnards {

// One catalogue entry: its key (the name a resource file gives it under) and one text per plural
// form, never empty. Texts are format strings with positional placeholders ("%1$s").
struct Entry {
    std::string key;
    std::vector<std::string> forms;
};

// The stored text of form `form` of the message (the last form when `form` is beyond it), or
// kUnknownMessageText when the catalogue has no such id. Nothing is formatted.
std::string Tr(Msg id, unsigned form);

}  // namespace TranslationInnards

// The message rendered with its parameters; a failure gives one of the marker texts above.
// Never throws.
std::string tr(const TrMessage& message);
// The messages rendered one after another, separated by line feeds; a line feed follows a
// message only when something came before it and it is not the last.
std::string tr(const ozu::types::vector_t<TrMessage>& messages);

// The current interface language code.
std::string GetLanguage();

// Text form "#<#id#@#param...#>#" of a message, nested messages in the same form; the way a
// message is stored in files and passed between programs.
std::string Serialize(const TrMessage& message);
// Reads the text form into `out` (pass an empty message): true when the whole text was one
// well-formed message. After false `out` may hold a partial result. An id with more digits than
// 64 bits hold throws std::out_of_range.
bool Deserialize(const std::string& text, TrMessage& out);

// Chooses the language of `locale` ("ru_RU.UTF-8" gives "ru"), loads "<language>.loc" from
// `locDirectory` over the catalogue and makes the language current. 0 on success; 0x80000046
// when the locale cannot be parsed or its language is unknown; 0x8000004B when the file is
// missing or cannot be loaded. A failure changes nothing. `tracer` may be null.
result_t SetLocalization(ozu::ITracer* tracer, const std::string& locDirectory, const char* locale,
                         Charset charset);
// The same with the built-in resource directory.
result_t SetLocalization(ozu::ITracer* tracer, const char* locale, Charset charset);

}  // namespace qel
