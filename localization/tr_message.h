#pragma once
// A translatable message: a catalogue id with positional parameters, rendered by qel::tr
// (translator.h). A plain value: copies are deep; not synchronized, one thread at a time.

#include "localization/msg.h"
#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/strings/string.h"

namespace qel {

struct TrMessage {
    // One parameter: a literal text or a nested message. When both are set the text wins; a
    // parameter with neither cannot be rendered.
    struct Param;

    Msg id{};
    ozu::types::vector_t<Param> params;  // the first fills placeholder 1
};

struct TrMessage::Param {
    ozu::optional_t<ozu::types::basic_string_t<char>> text;
    ozu::optional_t<TrMessage> message;
};

}  // namespace qel
