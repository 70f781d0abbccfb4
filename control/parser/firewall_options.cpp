/*
 * Maps each option word to a function that stores its value, then walks the arguments and calls
 * the function found for each option. Text and Number register an option and return the table, so
 * calls chain up to Read. The functions hold references to the caller's variables, which both
 * carry the results back and show whether an option was already set, so they must start out empty.
 */
#include "control/parser/firewall_options.h"

#include <string_view>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser_tools.h"
#include "localization/tr_format.h"
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::control {

void ReadNumericOption(const std::string& option, const std::string& value,
                       ozu::optional_t<std::uint32_t>& number) {
    // Tested before the value is read, so a repeated option is refused as already set even if its
    // new value is no number.
    if (number) {
        ThrowOptionAlreadySet(option);
    }
    const std::optional<std::uint32_t> read = ReadUnsignedDecimal<std::uint32_t>(value);
    if (!read) {
        throw remote_actions::InvalidSyntaxException(
            TrFormat(Msg::InvalidValueForNumericOption2, 0, tools::EscapeControlCharacters(value), option));
    }
    number = *read;
}

FirewallOptions& FirewallOptions::Text(const std::string& option, std::string& text) {
    // The option word is copied because the function outlives this call; text is captured by
    // reference so that the caller sees the value.
    m_options[option] = [option, &text](const std::string& value) {
        if (!text.empty()) {
            ThrowOptionAlreadySet(option);
        }
        text = value;
    };
    return *this;
}

FirewallOptions& FirewallOptions::Number(const std::string& option, ozu::optional_t<std::uint32_t>& number) {
    m_options[option] = [option, &number](const std::string& value) {
        ReadNumericOption(option, value, number);
    };
    return *this;
}

void FirewallOptions::Read(int argc, const char* const* argv, int first) const {
    for (int i = first; i < argc; ++i) {
        const char* const word = argv[i];
        if (!std::string_view(word).starts_with("--")) {
            ThrowUnknownArgument(word);
        }
        const auto option = m_options.find(std::string_view(word));
        if (option == m_options.end()) {
            throw remote_actions::InvalidSyntaxException(
                TrFormat(Msg::WrongOption1, 0, tools::EscapeControlCharacters(word)));
        }
        // Moves i on to the value, so the loop's ++i reaches the next option: in "--index 3 --name
        // a", i goes from 0 to 1, then to 2.
        option->second(TakeOptionValue(argc, argv, i, word));
    }
}

}  // namespace qel::control
