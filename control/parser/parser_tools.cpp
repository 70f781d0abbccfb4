/*
 * Turns command-line words into flags, option values and numbers, and raises the syntax errors
 * that the parsers have in common. No state is kept between calls: the only thing that moves is
 * the caller's own index, which TakeOptionValue hands by reference to tools::NextCommandLineValue.
 * Numbers pass through ReadUnsignedDecimal, which answers bad text with an empty optional, and
 * ReadOptionNumber turns that answer into an exception naming the option.
 */
#include "control/parser/parser_tools.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/tools/key_value/key_value.h"

namespace qel::control {

void CheckWordCount(int argc, int least, int most) {
    if (argc < least || argc > most) {
        throw remote_actions::InvalidSyntaxException(TranslationInnards::Tr(Msg::WrongArgumentsNumber, 0));
    }
}

// The typed word is the prefix, not the option: "--js" passes for "--json", "--jsonx" does not. A
// short word can match several options, so a caller's order of tests decides which one it names.
bool Abbreviates(std::string_view word, std::string_view option) {
    return option.starts_with(word);
}

bool ReadJsonFlag(int argc, const char* const* argv, Spelling spelling) {
    // Must come before argv[0] is read; past the next test exactly one word is left.
    CheckWordCount(argc, 0, 1);
    if (argc == 0) {
        return false;
    }
    const bool named =
        spelling == Spelling::Whole ? std::strcmp(argv[0], "--json") == 0 : Abbreviates(argv[0], "--json");
    if (!named) {
        ThrowUnknownArgument(argv[0]);
    }
    return true;
}

std::string TakeOptionValue(int argc, const char* const* argv, int& index, const char* option) {
    std::string value;
    if (!tools::NextCommandLineValue(argc, argv, index, value)) {
        throw remote_actions::InvalidSyntaxException(
            TrFormat(Msg::MissingRequiredParameterForArgument1, 0, option));
    }
    return value;
}

// The text is taken by value because it is trimmed in place, and the view below stays valid only
// as long as this copy.
template <std::unsigned_integral T>
std::optional<T> ReadUnsignedDecimal(std::string text) {
    tools::TrimSpaces(text);
    std::string_view digits(text);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    // Catches "" and a lone "+", and also "++5", whose second sign is still there after one is
    // dropped.
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    T value = 0;
    const char* const end = digits.data() + digits.size();
    const std::from_chars_result read = std::from_chars(digits.data(), end, value);
    // Only overflow is left to fail here: for 32 bits "4294967295" is read and "4294967296" is out
    // of range. Leading zeros do no harm, so "007" gives 7.
    if (read.ec != std::errc() || read.ptr != end) {
        return std::nullopt;
    }
    return value;
}

// The template bodies are in this file only, so another T needs its own instantiation here and an
// extern declaration in the header.
template std::optional<std::uint32_t> ReadUnsignedDecimal<std::uint32_t>(std::string text);
template std::optional<std::uint64_t> ReadUnsignedDecimal<std::uint64_t>(std::string text);

template <std::unsigned_integral T>
T ReadOptionNumber(const char* option, const std::string& value) {
    const std::optional<T> number = ReadUnsignedDecimal<T>(value);
    if (!number) {
        throw remote_actions::InvalidSyntaxException(TrFormat(Msg::InvalidValue2ForNumericOption13, 0, option,
                                                              tools::EscapeControlCharacters(value),
                                                              std::to_string(std::numeric_limits<T>::max())));
    }
    return *number;
}

template std::uint32_t ReadOptionNumber<std::uint32_t>(const char* option, const std::string& value);
template std::uint64_t ReadOptionNumber<std::uint64_t>(const char* option, const std::string& value);

void ThrowUnknownArgument(const char* word) {
    // A null word is reported as empty text, since a string cannot be built from a null pointer.
    throw remote_actions::InvalidSyntaxException(
        TrFormat(Msg::UnknownArgument1, 0, tools::EscapeControlCharacters(word != nullptr ? word : "")));
}

void ThrowOptionAlreadySet(const std::string& option) {
    throw remote_actions::InvalidSyntaxException(TrFormat(Msg::OptionIsAlreadySet1, 0, option));
}

void ThrowMissingTask() {
    throw remote_actions::MissingRequiredParameter(TranslationInnards::Tr(Msg::MissingTaskIdOrName, 0));
}

ozu::types::string16_t TaskText(const std::string& word) {
    return ozu::text::NativeToUtf16(word);
}

}  // namespace qel::control
