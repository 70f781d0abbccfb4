#pragma once
// The policy provider of a machine that no administration server manages: no policy is in force, so
// every task may be started and stopped, every settings change passes and settings stay as they are.
// Which events go to syslog is not the policy's to say then; that question fails with eNotFound and the
// asker keeps its own list. Stateless; any thread may call it.

#include "product_bl/app_settings/policy_provider.h"

namespace platform {

// A provider with one reference in *out.
result_t CreatePolicyProvider(qel::IPolicyProvider** out);

}  // namespace platform
