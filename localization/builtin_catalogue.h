#pragma once

// The built-in English rows of the message catalogue, in ascending id order. The table is
// generated at build time from localization/messages.txt; the translator builds its catalogue
// from it. Any thread; the table is constant.

#include <span>
#include <string_view>

#include "localization/msg.h"

namespace qel::TranslationInnards {

struct BuiltinRow {
    Msg id;
    std::string_view key;
    std::string_view text;
};

std::span<const BuiltinRow> BuiltinRows() noexcept;

}  // namespace qel::TranslationInnards
