#pragma once

// Validators of the firewall settings (packet rules and network zones), the intrusion detection
// settings, the container engines' settings, and the check that device-control rules name existing
// schedules. Unlike the scan validators they go on after a fault, so that one run reports every
// fault of the record; each appends its messages to the caller's list and answers 0 or eFail. The
// tracer may be null. Stateless: any thread may validate, each with its own list.

#include <cstdint>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/device_control_settings.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings/ids_settings.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace qel::validators {

// Every packet rule, then the addresses of the trusted, local and public zones.
result_t ValidateFirewallSettings(ozu::ITracer* tracer, const qel::settings::FirewallSettings& settings,
                                  ValidationMessages& messages);

// Ports, ICMP type and code, addresses, and whether they fit the protocol and one another.
result_t ValidatePacketRule(ozu::ITracer* tracer, const qel::settings::PacketRule& rule,
                            ValidationMessages& messages);

// "Any", or a number from 0 to 255.
result_t ValidateIcmpType(ozu::ITracer* tracer, const ozu::types::string16_t& icmpType, const char* name,
                          ValidationMessages& messages);
result_t ValidateIcmpCode(ozu::ITracer* tracer, const ozu::types::string16_t& icmpCode, const char* name,
                          ValidationMessages& messages);

// "Any", a zone name ("Trusted", "Local", "Public") or an address with an optional prefix. `family`
// becomes 4 or 6 for an accepted address and stays as it was otherwise.
result_t ValidateRemoteAddress(ozu::ITracer* tracer, const ozu::types::string16_t& address, const char* name,
                               uint32_t& family, ValidationMessages& messages);
// "Any" or an address with an optional prefix.
result_t ValidateLocalAddress(ozu::ITracer* tracer, const ozu::types::string16_t& address, const char* name,
                              uint32_t& family, ValidationMessages& messages);

// The blocking time (at most 32768 minutes), then every excluded address: an IPv4 or IPv6 address
// (optionally with a port, an IPv6 one then in brackets) or network.
result_t ValidateIdsSettings(ozu::ITracer* tracer, const qel::settings::IdsSettings& settings,
                             ValidationMessages& messages);

// Whether a text is an excluded address that ValidateIdsSettings accepts.
bool IsExcludedAddress(const ozu::types::string16_t& address) noexcept;

// The Docker socket (an existing path or a URI with a scheme and a host) and the engines' paths,
// which must be absolute; then, for the engines in use, whether the paths exist (a missing one is
// reported with message 457 but not refused).
result_t ValidateContainerSettings(ozu::ITracer* tracer, const qel::settings::ContainerSettings& settings,
                                   ValidationMessages& messages);

// Checks that the schedule references of a device class's rules name schedules of the settings;
// each unknown name gives message 616 and writes eFail into `result`. Holds references to its
// arguments, which must outlive it.
class CheckRuleSchedules {
public:
    CheckRuleSchedules(const qel::settings::DeviceControlSettings& settings, ValidationMessages& messages,
                       result_t& result) noexcept
        : m_settings(settings), m_messages(messages), m_result(result) {}

    void operator()(const ozu::types::vector_t<qel::settings::DeviceRule>& rules,
                    const char* deviceClass) const;

private:
    const qel::settings::DeviceControlSettings& m_settings;
    ValidationMessages& m_messages;
    result_t& m_result;
};

}  // namespace qel::validators
