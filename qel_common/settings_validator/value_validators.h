#pragma once

// Validators of single setting values: numbers and numbers written as text, port specifications,
// IP addresses with prefixes, host addresses and the proxy server address. Each takes the setting's
// name for its messages, appends one message per fault to the caller's list and answers 0 or eFail
// (ValidateProxy writes eFail into the caller's result instead). The tracer may be null; the
// validator holds a reference on it while it runs. Stateless: any thread may validate, each with its
// own message list.

#include <cstdint>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace qel::validators {

// The keyword a port or address setting takes for "any value".
inline constexpr char16_t kAnyKeyword[] = u"Any";

// min <= value <= max, else message 712 with the name and both bounds.
result_t ValidateNumber(ozu::ITracer* tracer, uint32_t value, uint32_t min, uint32_t max, const char* name,
                        ValidationMessages& messages);

// The text as an unsigned 32-bit number (an optional sign, decimal digits; "-" wraps around, so "-1"
// is 4294967295) and then ValidateNumber; a text that is no such number gives message 134.
result_t ValidateNumberString(ozu::ITracer* tracer, const ozu::types::string16_t& value, uint32_t min,
                              uint32_t max, const char* name, ValidationMessages& messages);

// "Any", one port, or a range "low-high" of ports from 0 to 65535 with low <= high (message 670
// otherwise). A part that is no number gives message 134; each bound out of range message 712.
result_t ValidatePorts(ozu::ITracer* tracer, const ozu::types::string16_t& ports, const char* name,
                       ValidationMessages& messages);

// An IPv4 or IPv6 address, optionally with "/" and a prefix length that leaves no host bits set.
// On success `family` becomes 4 or 6; otherwise message 8 and `family` is left alone.
result_t ValidateAddress(ozu::ITracer* tracer, const ozu::types::string16_t& address, const char* name,
                         uint32_t& family, ValidationMessages& messages);

// ValidateAddress on every address of the list, each reported under "<name>.Address.item_NNNN" (its
// index, at least four digits); all are checked, and any refusal makes the result eFail.
result_t ValidateAddressList(ozu::ITracer* tracer, const qel::settings::AddressList& list, const char* name,
                             ValidationMessages& messages);

// Whether the whole text is an IPv6 address (no brackets, no zone), a dotted IPv4 address (leading
// zeros allowed) or a host name whose last label begins with a letter. The first of these forms that
// the text begins with decides: "1.2.3.4.com" is no host address.
bool IsHostAddress(const ozu::types::string16_t& address) noexcept;

// IsHostAddress, else message 350.
result_t ValidateHostAddress(ozu::ITracer* tracer, const ozu::types::string16_t& address, const char* name,
                             ValidationMessages& messages);

// An empty text, or a URL (an optional "URL:" prefix, scheme, login and path allowed) with a host
// and a port from 1 to 65535. Without a host: message 329 with the text, its password masked; without
// a valid port: message 573 with the port text. Both may be recorded for one text.
void ValidateProxy(ozu::ITracer* tracer, const ozu::types::string16_t& proxy, ValidationMessages& messages,
                   result_t& result);

}  // namespace qel::validators
