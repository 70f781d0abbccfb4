#pragma once

// The web protection components: the web anti-virus component's exclusion lists for the scanning of
// encrypted connections, and the anti-phishing component's silent-detection switch. Implementations
// accept calls from any thread.

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace qel {

namespace ssl {

// One exclusion a text (an address or a host name), in the component's order.
using Excludes = ozu::types::vector_t<ozu::types::string16_t>;

}  // namespace ssl

class IWebAvInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xF14B93B7);

    // Websites excluded automatically after scan errors.
    virtual result_t GetAutoSslExcludes(ssl::Excludes& excludes) const = 0;
    // The traffic monitor's built-in exclusions.
    virtual result_t GetTrafmonSslExcludes(ssl::Excludes& excludes) const = 0;
    // The user's exclusions.
    virtual result_t GetUserSslExcludes(ssl::Excludes& excludes) const = 0;
    virtual result_t ClearAutoSslExcludes() = 0;

protected:
    ~IWebAvInfoProvider() = default;
};

class IQelAntiPhishingFacadeControl : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x26F4BFBE);

    virtual result_t GetSilentDetect(bool& silent) const = 0;
    virtual result_t SetSilentDetect(bool silent) = 0;

protected:
    ~IQelAntiPhishingFacadeControl() = default;
};

}  // namespace qel
