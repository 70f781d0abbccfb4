#pragma once

// Validators of the scan building blocks (limits and actions, a scope of areas and exclusions) and
// of the two records built from them here: the file-integrity-monitoring settings and the on-access
// scan settings. Each appends one message per fault to the caller's list and answers 0 (accepted), 1
// (accepted, with messages in the list) or a negative result (refused), stopping at the first
// refused step. The tracer may be null. Stateless: any thread may validate, each with its own list.

#include <array>
#include <cstddef>
#include <map>
#include <span>

#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/scan_scope.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings_tools/validation_messages.h"
#include "qel_common/tools/path_info/path_info.h"
#include "qel_common/types/enums.h"

namespace qel::validators {

// The actions of a record, each with the name of the setting that holds it, in ascending action
// value; a second setting with the same action is not an entry of its own.
using ActionsMap = std::map<qel::types::Action::Type, const char*>;

// TimeLimit at most 9999 (message 336), else SizeLimit at most 999999 (message 620), both eFail;
// then the exclusion masks.
result_t ValidateScanSettings(ozu::ITracer* tracer, const qel::settings::ScanSettings& settings,
                              ValidationMessages& messages);

// Every action that is not supported gives message 243 with its setting and value name; all are
// examined, and any such action makes the result eInvalidArgument.
result_t ValidateActions(ozu::ITracer* tracer, const ActionsMap& actions,
                         std::span<const qel::types::Action::Type> supported, ValidationMessages& messages);

template <std::size_t N>
result_t ValidateActions(ozu::ITracer* tracer, const ActionsMap& actions,
                         const std::array<qel::types::Action::Type, N>& supported,
                         ValidationMessages& messages) {
    return ValidateActions(tracer, actions, std::span<const qel::types::Action::Type>(supported), messages);
}

// Every area, used or not, then (when one is used; otherwise message 63 and eFail) every exclusion,
// each as a path with its masks under its own filter. A path that does not exist is a warning only.
result_t ValidateScanScope(ozu::ITracer* tracer, const qel::settings::ScanScope& scope,
                           const FilesystemInfoFilter& areaFilter,
                           const FilesystemInfoFilter& exclusionFilter, ValidationMessages& messages);

// The same with filters that look at the kind of storage alone.
result_t ValidateScanScope(ozu::ITracer* tracer, const qel::settings::ScanScope& scope,
                           const FilesystemTypeFilter& areaFilter,
                           const FilesystemTypeFilter& exclusionFilter, ValidationMessages& messages);

// The scope of a file-integrity task (either kind) under the file-integrity filter, then its
// exclusion masks.
result_t ValidateFIMSettings(ozu::ITracer* tracer, const qel::settings::FIMSettings& settings,
                             ValidationMessages& messages);

// The actions (Skip is not supported on access), the scan settings, then the scope with the
// on-access filters and the trusted programs.
result_t ValidateOASSettings(ozu::ITracer* tracer, const qel::settings::OASSettings& settings,
                             ValidationMessages& messages);

}  // namespace qel::validators
