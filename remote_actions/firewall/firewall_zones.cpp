/*
 * Edits the firewall's zone address lists, which hold text but are compared as parsed networks.
 * AddZoneAddress and DelZoneAddress run their whole search and change inside WithAddress, which
 * turns a parse failure into a syntax error naming the typed address. Both change the caller's
 * list in place as their last step, so an exception from a check leaves it as it was.
 */
#include "remote_actions/firewall/firewall_zones.h"

#include <stdexcept>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/text/convert.h"

namespace qel::remote_actions {
namespace {

// The parser takes a narrow C string, so the UTF-16 entry is converted first.
tools::IpNetwork Parse(const ozu::types::string16_t& text) {
    return tools::ParseNetworkAddress(ozu::text::Utf16ToMultibyte(text).c_str());
}

// Runs edit; an address or entry that does not parse refuses the address as typed.
template <class Edit>
void WithAddress(const std::string& address, Edit edit) {
    try {
        edit();
    } catch (const std::invalid_argument&) {
        throw InvalidSyntaxException(TrFormat(Msg::InvalidValueForOption2, 0, address, "address"));
    }
}

}  // namespace

settings::AddressList* ZoneList(settings::FirewallSettings& settings, const std::string& zone) {
    if (zone == "Trusted") {
        return &settings.networkZonesTrusted;
    }
    if (zone == "Local") {
        return &settings.networkZonesLocal;
    }
    if (zone == "Public") {
        return &settings.networkZonesPublic;
    }
    return nullptr;
}

bool SameNetwork(const tools::IpNetwork& reference, const ozu::types::string16_t& entry) {
    return Parse(entry) == reference;
}

void AddZoneAddress(settings::AddressList& list, const std::string& address) {
    WithAddress(address, [&] {
        const tools::IpNetwork reference = tools::ParseNetworkAddress(address.c_str());
        for (const ozu::types::string16_t& entry : list.address) {
            if (SameNetwork(reference, entry)) {
                throw TaskManagementException(TranslationInnards::Tr(Msg::ZoneAddressIsAlreadyPresent, 0));
            }
        }
        list.address.push_back(ozu::text::NativeToUtf16(address));
    });
}

void DelZoneAddress(settings::AddressList& list, const std::string& address,
                    const ozu::optional_t<std::uint32_t>& index) {
    WithAddress(address, [&] {
        // An empty reference, which no entry matches, when no address is given.
        const tools::IpNetwork reference =
            address.empty() ? tools::IpNetwork{} : tools::ParseNetworkAddress(address.c_str());
        auto& entries = list.address;
        // The list's size stands for "not found", since no entry can have that index.
        std::size_t found = entries.size();
        if (index) {
            // The bound is tested first, so entries[*index] is read only inside the list. With
            // three entries, index 2 is the last one accepted, and 3 leaves found at 3, which ends
            // in the not-found error.
            if (*index < entries.size() && (address.empty() || SameNetwork(reference, entries[*index]))) {
                found = *index;
            }
        } else {
            // The walk ends at the first match, so later entries are not parsed and a malformed
            // one there cannot fail the removal.
            for (std::size_t i = 0; i < entries.size() && found == entries.size(); ++i) {
                if (SameNetwork(reference, entries[i])) {
                    found = i;
                }
            }
        }
        if (found == entries.size()) {
            throw TaskManagementException(TranslationInnards::Tr(Msg::ZoneAddressNotFound, 0));
        }
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(found));
    });
}

}  // namespace qel::remote_actions
