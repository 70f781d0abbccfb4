#pragma once

// Building the translatable messages that validators append to a qel::ValidationMessages list: one
// parameter per argument, each argument turned into text by its type, so that a number is always
// written the same way for the same kind of bound. Stateless; any thread may call these on its own
// list.
//
//   AddMessage(messages, qel::Msg::SettingValueIsOutOfRangeInt3, name, min, max);

#include <cstdint>
#include <string>

#include "localization/tr_message.h"
#include "ozu/containers/range.h"
#include "ozu/strings/string.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace qel::validators {

// Texts keep their bytes; UTF-16 texts are converted to the locale's multibyte encoding (a unit that
// does not convert throws std::bad_cast); numbers are written in decimal ("%d", "%u", "%lu" by type);
// a message becomes a nested parameter that the translator renders in place.
TrMessage::Param MessageParam(const char* text);
TrMessage::Param MessageParam(const std::string& text);
TrMessage::Param MessageParam(const ozu::types::string8_t& text);
TrMessage::Param MessageParam(const ozu::types::string16_t& text);
TrMessage::Param MessageParam(ozu::types::range_t<const char16_t*> text);
TrMessage::Param MessageParam(int32_t value);
TrMessage::Param MessageParam(uint32_t value);
TrMessage::Param MessageParam(uint64_t value);
TrMessage::Param MessageParam(const TrMessage& message);
// Kinds without a fixed text form of their own: they would otherwise pass as numbers.
TrMessage::Param MessageParam(bool) = delete;
TrMessage::Param MessageParam(char) = delete;

// Message `id` with one parameter per argument, in order.
template <typename... Args>
TrMessage MakeMessage(Msg id, const Args&... args) {
    TrMessage message;
    message.id = id;
    message.params.reserve(sizeof...(Args));
    (message.params.push_back(MessageParam(args)), ...);
    return message;
}

// Appends MakeMessage(id, args...). The message is complete before it is appended, so a conversion
// failure (std::bad_cast, std::bad_alloc) leaves the list as it was.
template <typename... Args>
void AddMessage(ValidationMessages& messages, Msg id, const Args&... args) {
    messages.push_back(MakeMessage(id, args...));
}

}  // namespace qel::validators
