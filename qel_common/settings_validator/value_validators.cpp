/*
 * Tests single setting values and turns a fault into a message plus a failure result. Values
 * arrive as UTF-16; numbers and prefixed addresses are converted to multibyte text before parsing,
 * while the host address test scans the UTF-16 units directly. ValidateNumber does the range check
 * for ValidateNumberString and ValidatePorts, ValidateAddressList runs ValidateAddress on each
 * item, and ValidateHostAddress puts a message on the answer of IsHostAddress. Nothing is kept
 * between calls, so the order of calls decides only the order of the caller's messages.
 */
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
    // Failure is an answer here, not an exception: an empty text, a blank or a number too large
    // for the type gives false. For uint32_t, "4294967295" is read and "4294967296" is refused.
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

bool IsAlphanumeric(char16_t c) noexcept {
    return IsDigit(c) || IsLetter(c);
}

// Labels of letters, digits and single inner hyphens, separated by dots; the last begins with a letter.
bool IsHostName(Text16 text) noexcept {
    // After a dot at the very end, `start` equals the size; find and substr accept that, the label
    // comes out empty and the text is refused. An empty text is refused in the same way in the
    // first round.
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
        // The first-letter rule binds the last label only: "1a.example" passes, "example.1a" does
        // not. It also keeps an incomplete IPv4 address such as "1.2.3" from passing as a name.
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
    // A wrapped negative number ends up as a range fault: "-1" with a maximum of 65535 arrives
    // here as 4294967295 and gives the range message, not the one for a bad integer.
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
    // The first dash splits the text, so a leading minus is never read as a sign: "-5" has an
    // empty low part and is refused. In "10--5" the high part is "-5", which wraps to 4294967291
    // and is reported as out of range.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        return ValidateNumberString(tracer, ports, 0, kMaxPort, name, messages);
    }
    uint32_t bounds[2] = {};
    const std::string parts[2] = {text.substr(0, dash), text.substr(dash + 1)};
    for (int i = 0; i < 2; ++i) {
        // The first part that is no number ends the check, so "a-b" gives one message; range and
        // order are looked at only when both bounds are known.
        if (parts[i].empty() || !TextToNumber(parts[i], bounds[i])) {
            AddMessage(messages, Msg::SettingValueIsNotValidInteger, name);
            return ozu::eFail;
        }
    }
    // Both bounds are checked, so that each one out of range is reported.
    const bool lowValid = OZU_SUCCEEDED(ValidateNumber(tracer, bounds[0], 0, kMaxPort, name, messages));
    const bool highValid = OZU_SUCCEEDED(ValidateNumber(tracer, bounds[1], 0, kMaxPort, name, messages));
    bool ordered = true;
    // The order is checked even when a bound is out of range: "70000-80" gives the range message
    // for 70000 and this one, "80-70000" the range message alone.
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
        // A refusal by the parser arrives as std::invalid_argument, which is why the zero test
        // above throws the same type: one handler records the message for both. The assignment
        // happens only once the parser has returned.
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
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = ozu::sOk;
    for (size_t index = 0; index < list.address.size(); ++index) {
        // The fixed part takes 14 characters and a 64-bit index at most 20, so with the closing
        // zero 35 bytes are enough. Index 3 gives ".Address.item_0003".
        char item[48];
        std::snprintf(item, sizeof(item), ".Address.item_%04zu", index);
        const std::string itemName = std::string(name) + item;
        // The family is not compared between items, so one list may mix IPv4 and IPv6 addresses.
        uint32_t family = 0;
        if (OZU_FAILED(ValidateAddress(tracer, list.address[index], itemName.c_str(), family, messages))) {
            result = ozu::eFail;
        }
    }
    return result;
}

bool IsHostAddress(const ozu::types::string16_t& address) noexcept {
    // A host address has no zone; an IPv4 octet may have leading zeros.
    constexpr uint32_t kForms = qel::tools::address_forms::Ipv4LeadingZeros;
    const Text16 text = address.view();
    // The matcher's answer is compared with the size to see that the whole text fits. For an empty
    // text an answer of 0 would pass that comparison, hence the test before it.
    if (!text.empty() && qel::tools::MatchIpv6Address(text, kForms) == text.size()) {
        return true;
    }
    // A text that begins with an IPv4 address is no host name.
    if (const size_t ipv4 = qel::tools::MatchIpv4Address(text, kForms); ipv4 != 0) {
        // For "1.2.3.4.com" the matched length is 7 and the size 11, so the answer is false and
        // the host name test is not reached.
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

// `result` is written only on a fault, so a caller can pass one variable through several checks
// without losing an earlier failure.
void ValidateProxy(ozu::ITracer* tracer, const ozu::types::string16_t& proxy, ValidationMessages& messages,
                   result_t& result) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    if (proxy.empty()) {
        return;
    }
    ozu::network::UrlParts<char16_t> parts;
    bool hasHost = false;
    try {
        ozu::network::ParseUrlValue(proxy.data(), proxy.data() + proxy.size(), parts);
        hasHost = !parts.host.empty();
    } catch (const ozu::network::UrlSyntaxError&) {
        // Whatever the parser stored before it threw is dropped. The port check below then fails
        // as well, so a text that is no URL gives both messages, the second with an empty port.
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
    // The 16-bit type sets the upper limit: 65535 is read, 65536 does not fit and the conversion
    // refuses it. Zero does fit and needs its own test.
    if (port.empty() || !TextToNumber(port, number) || number == 0) {
        OZU_TRACE(tracer, ozu::eTraceError, "Invalid proxy port: " << port);
        AddMessage(messages, Msg::InvalidProxyPort1, port);
        result = ozu::eFail;
    }
}

}  // namespace qel::validators
