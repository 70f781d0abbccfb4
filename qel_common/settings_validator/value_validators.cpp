#include "qel_common/settings_validator/value_validators.h"

#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ozu/text/convert.h"
#include "ozu/url/url.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/tools/net_address/net_address.h"

namespace qel::validators {
namespace {

using TracerHold = ozu::objptr_t<ozu::ITracer>;
using Text16 = std::u16string_view;

constexpr uint32_t kMaxPort = 65535;

// Boost's lexical cast rules: an optional sign, then decimal digits only; "-" negates modulo 2^n.
template <typename Number>
bool TextToNumber(const std::string& text, Number& value) {
    return boost::conversion::try_lexical_convert(text, value);
}

template <typename Number>
bool TextToNumber(const ozu::types::string16_t& text, Number& value) {
    return TextToNumber(ozu::text::Utf16ToMultibyte(text.data(), text.size()), value);
}

bool IsDigit(char16_t c) noexcept {
    return c >= u'0' && c <= u'9';
}

bool IsLetter(char16_t c) noexcept {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsHexDigit(char16_t c) noexcept {
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool IsAlphanumeric(char16_t c) noexcept {
    return IsDigit(c) || IsLetter(c);
}

// The length of the dotted IPv4 address that the text begins with, 0 when it begins with none. An
// octet is one to three digits up to 255 (leading zeros allowed); the last may not run on into
// another digit.
size_t MatchIpv4Prefix(Text16 text) noexcept {
    size_t position = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (position >= text.size() || text[position] != u'.') {
                return 0;
            }
            ++position;
        }
        uint32_t value = 0;
        size_t digits = 0;
        while (position + digits < text.size() && IsDigit(text[position + digits])) {
            value = value * 10 + static_cast<uint32_t>(text[position + digits] - u'0');
            if (++digits > 3) {
                return 0;
            }
        }
        if (digits == 0 || value > 255) {
            return 0;
        }
        position += digits;
    }
    return position;
}

// Counts the ":"-separated groups of one side of an IPv6 address (one to four hex digits each); the
// last group of the right side may be a dotted IPv4 address, which stands for two groups.
bool CountIpv6Groups(Text16 part, bool ipv4Tail, size_t& groups) noexcept {
    groups = 0;
    if (part.empty()) {
        return true;
    }
    for (size_t start = 0;;) {
        const size_t colon = part.find(u':', start);
        const Text16 group = part.substr(start, colon == Text16::npos ? Text16::npos : colon - start);
        if (colon == Text16::npos && ipv4Tail && group.find(u'.') != Text16::npos) {
            groups += 2;
            return MatchIpv4Prefix(group) == group.size();
        }
        if (group.empty() || group.size() > 4) {
            return false;
        }
        for (const char16_t c : group) {
            if (!IsHexDigit(c)) {
                return false;
            }
        }
        ++groups;
        if (colon == Text16::npos) {
            return true;
        }
        start = colon + 1;
    }
}

// The whole text is an IPv6 address: eight groups, or at most seven around one "::".
bool IsIpv6Address(Text16 text) noexcept {
    const size_t compression = text.find(u"::");
    size_t before = 0;
    size_t after = 0;
    if (compression == Text16::npos) {
        return CountIpv6Groups(text, true, after) && after == 8;
    }
    if (text.find(u"::", compression + 1) != Text16::npos) {
        return false;
    }
    return CountIpv6Groups(text.substr(0, compression), false, before) &&
           CountIpv6Groups(text.substr(compression + 2), true, after) && before + after <= 7;
}

// Labels of letters, digits and single inner hyphens, separated by dots; the last begins with a letter.
bool IsHostName(Text16 text) noexcept {
    for (size_t start = 0;;) {
        const size_t dot = text.find(u'.', start);
        const Text16 label = text.substr(start, dot == Text16::npos ? Text16::npos : dot - start);
        if (label.empty() || !IsAlphanumeric(label.front()) || !IsAlphanumeric(label.back()) ||
            label.find(u"--") != Text16::npos) {
            return false;
        }
        for (const char16_t c : label) {
            if (!IsAlphanumeric(c) && c != u'-') {
                return false;
            }
        }
        if (dot == Text16::npos) {
            return IsLetter(label.front());
        }
        start = dot + 1;
    }
}

}  // namespace

result_t ValidateNumber(ozu::ITracer* tracer, uint32_t value, uint32_t min, uint32_t max, const char* name,
                        ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(
        tracer, ozu::eTraceDebug,
        __PRETTY_FUNCTION__ << " value " << value << " min " << min << " max " << max << " name " << name);
    if (value < min || value > max) {
        AddMessage(messages, Msg::SettingValueIsOutOfRangeInt3, name, min, max);
        return ozu::eFail;
    }
    return ozu::sOk;
}

result_t ValidateNumberString(ozu::ITracer* tracer, const ozu::types::string16_t& value, uint32_t min,
                              uint32_t max, const char* name, ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(
        tracer, ozu::eTraceDebug,
        __PRETTY_FUNCTION__ << " value " << value << " min " << min << " max " << max << " name " << name);
    uint32_t number = 0;
    if (!TextToNumber(value, number)) {
        AddMessage(messages, Msg::SettingValueIsNotValidInteger, name);
        return ozu::eFail;
    }
    return ValidateNumber(tracer, number, min, max, name, messages);
}

result_t ValidatePorts(ozu::ITracer* tracer, const ozu::types::string16_t& ports, const char* name,
                       ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__ << " ports " << ports << " name " << name);
    if (ports == kAnyKeyword) {
        return ozu::sOk;
    }
    const std::string text = ozu::text::Utf16ToMultibyte(ports.data(), ports.size());
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        return ValidateNumberString(tracer, ports, 0, kMaxPort, name, messages);
    }
    uint32_t bounds[2] = {};
    const std::string parts[2] = {text.substr(0, dash), text.substr(dash + 1)};
    for (int i = 0; i < 2; ++i) {
        if (parts[i].empty() || !TextToNumber(parts[i], bounds[i])) {
            AddMessage(messages, Msg::SettingValueIsNotValidInteger, name);
            return ozu::eFail;
        }
    }
    // Both bounds are checked, so that each one out of range is reported.
    const bool lowValid = OZU_SUCCEEDED(ValidateNumber(tracer, bounds[0], 0, kMaxPort, name, messages));
    const bool highValid = OZU_SUCCEEDED(ValidateNumber(tracer, bounds[1], 0, kMaxPort, name, messages));
    bool ordered = true;
    if (bounds[0] > bounds[1]) {
        AddMessage(messages, Msg::SettingValueIsNotValidPortRange, name);
        ordered = false;
    }
    return lowValid && highValid && ordered ? ozu::sOk : ozu::eFail;
}

result_t ValidateAddress(ozu::ITracer* tracer, const ozu::types::string16_t& address, const char* name,
                         uint32_t& family, ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__ << " address " << address << " name " << name);
    const std::string text = ozu::text::Utf16ToMultibyte(address.data(), address.size());
    try {
        // The parser reads a C text: a zero unit would hide the rest of the value from it.
        if (text.find('\0') != std::string::npos) {
            throw std::invalid_argument("AddressFromString");
        }
        family = qel::tools::ParseNetworkAddress(text.c_str()).address.family;
    } catch (const std::invalid_argument&) {
        AddMessage(messages, Msg::SettingValueIsNotValidAddressPrefix, name);
        return ozu::eFail;
    }
    return ozu::sOk;
}

result_t ValidateAddressList(ozu::ITracer* tracer, const qel::settings::AddressList& list, const char* name,
                             ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__);
    result_t result = ozu::sOk;
    for (size_t index = 0; index < list.address.size(); ++index) {
        char item[48];
        std::snprintf(item, sizeof(item), ".Address.item_%04zu", index);
        const std::string itemName = std::string(name) + item;
        uint32_t family = 0;
        if (OZU_FAILED(ValidateAddress(tracer, list.address[index], itemName.c_str(), family, messages))) {
            result = ozu::eFail;
        }
    }
    return result;
}

bool IsHostAddress(const ozu::types::string16_t& address) noexcept {
    const Text16 text = address.view();
    if (IsIpv6Address(text)) {
        return true;
    }
    if (const size_t ipv4 = MatchIpv4Prefix(text); ipv4 != 0) {
        return ipv4 == text.size();
    }
    return IsHostName(text);
}

result_t ValidateHostAddress(ozu::ITracer* tracer, const ozu::types::string16_t& address, const char* name,
                             ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__ << " address " << address << " name " << name);
    if (!IsHostAddress(address)) {
        AddMessage(messages, Msg::SettingValueIsNotValidAddress, name);
        return ozu::eFail;
    }
    return ozu::sOk;
}

void ValidateProxy(ozu::ITracer* tracer, const ozu::types::string16_t& proxy, ValidationMessages& messages,
                   result_t& result) {
    const TracerHold hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__);
    if (proxy.empty()) {
        return;
    }
    ozu::network::UrlParts<char16_t> parts;
    bool hasHost = false;
    try {
        ozu::network::ParseUrlValue(proxy.data(), proxy.data() + proxy.size(), parts);
        hasHost = !parts.host.empty();
    } catch (const ozu::network::UrlSyntaxError&) {
        parts.port = {};
    }
    if (!hasHost) {
        OZU_TRACE(tracer, ozu::eTraceError, "Invalid proxy url.");
        AddMessage(messages, Msg::InvalidProxyUrl1,
                   qel::tools::MaskCredentials(ozu::text::Utf16ToMultibyte(proxy.data(), proxy.size())));
        result = ozu::eFail;
    }
    const ozu::types::string16_t port(parts.port.begin(), parts.port.size());
    uint16_t number = 0;
    if (port.empty() || !TextToNumber(port, number) || number == 0) {
        OZU_TRACE(tracer, ozu::eTraceError, "Invalid proxy port: " << port);
        AddMessage(messages, Msg::InvalidProxyPort1, port);
        result = ozu::eFail;
    }
}

}  // namespace qel::validators
