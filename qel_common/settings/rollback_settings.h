#pragma once

// Settings of the rollback task ("Rollback"): the task has nothing to set, so its record is empty.
// A plain value; any thread.

#include "ozu/meta/describe.h"

namespace qel::settings {

struct RollbackSettings {};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::RollbackSettings> {
    static constexpr ozu::types::serid_t kId = 0xDCD9ABA2;
    static constexpr const char* kName = "qel::settings::RollbackSettings";
    static constexpr auto kFields = std::tuple{};
};
