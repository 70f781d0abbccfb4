#pragma once

// The proxy through which the cloud network is reached, kept by the platform beside the policy: whether
// to use it and its address, in the form of the application settings' proxy server (a URL, user
// information included). A plain value; one thread at a time.

#include "ozu/strings/string.h"

namespace qel::settings {

struct PmxIxaSettings {
    bool useProxy = false;
    ozu::types::string16_t proxyServer;
};

}  // namespace qel::settings
