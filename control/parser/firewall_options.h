#pragma once

// The options of the firewall's editing commands, read as one table: every option word, matched whole
// and case-sensitively (never abbreviated), takes the next word as its value. A text option is set by
// a non-empty value; a numeric option (--at, --index) by an unsigned 32-bit decimal value. Each parse
// builds its own table over its own variables. The run's thread.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "ozu/containers/optional.h"

namespace qel::control {

// Reads a numeric option's value into number. Throws InvalidSyntaxException "Option '<option>' is
// already set" when number has a value, "Invalid value '<value>' for numeric option <option>" (the
// value as typed) when the value is no unsigned 32-bit decimal number (ReadUnsignedDecimal).
void ReadNumericOption(const std::string& option, const std::string& value,
                       ozu::optional_t<std::uint32_t>& number);

class FirewallOptions {
public:
    // The option fills text, which must outlive the table; a second non-empty value is refused.
    FirewallOptions& Text(const std::string& option, std::string& text);
    // The option fills number (ReadNumericOption), which must outlive the table.
    FirewallOptions& Number(const std::string& option, ozu::optional_t<std::uint32_t>& number);

    // Reads argv[first] to argv[argc - 1]. Throws InvalidSyntaxException, for the first word that
    // fails: "Unknown argument" for a word that does not begin with "--", "Incorrect option" for one
    // that is no option of the table, "Missing required value for argument" for an option without a
    // value, and the option's own refusals.
    void Read(int argc, const char* const* argv, int first) const;

private:
    std::map<std::string, std::function<void(const std::string& value)>, std::less<>> m_options;
};

}  // namespace qel::control
