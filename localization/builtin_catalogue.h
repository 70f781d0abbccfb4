#pragma once

// The built-in English rows of the message catalogue, in ascending id order. The table is
// generated at build time from localization/messages.txt and laid out by the compiler, so that
// nothing is built for it at start; the translator looks texts up in it by binary search until a
// resource file is loaded. Any thread; the table is constant.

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
