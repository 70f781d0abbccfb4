#pragma once

// Which caller may see or act on what: the role of an optional caller credential and the product's
// rules over task records. Stateless; any thread may call these.

#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/strings/string.h"
#include "qel_common/types/task_info.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// The credential's role bits; Admin for a call without a credential (made inside the service).
Role::Type GetEffectiveRole(const ozu::optional_t<UserCred>& cred) noexcept;

}  // namespace qel

namespace qel::tools {

// A record that some kinds make readable to everyone: its kind, its type text and its creator.
struct RecordAccessInfo {
    std::uint64_t kind = 0;
    ozu::types::string16_t type;
    ozu::optional_t<std::uint32_t> creatorUid;
};

// "Creator" below: the record has a creator whose user id is the credential's uid. The update task
// is the one whose type is exactly "Update".

// Admin or Auditor; or User, when the caller created the task and it is neither Stopped nor Unknown,
// or when it is the update task.
bool IsReaderActiveCreatorOrUpdateTask(const core::TaskInfo& task,
                                       const ozu::optional_t<UserCred>& cred) noexcept;

// Admin; or User, when the caller created the task (in any state) or it is the update task.
bool IsAdminCreatorOrUpdateTask(const core::TaskInfo& task, const ozu::optional_t<UserCred>& cred) noexcept;

// Admin; or User, when the caller created the task.
bool IsAdminOrCreator(const core::TaskInfo& task, const ozu::optional_t<UserCred>& cred) noexcept;

// Admin or Auditor; any caller, with or without a role, for the update task's record and for kinds 1
// and 2; User, when the caller created the record.
bool IsReaderCreatorOrOpenRecord(const RecordAccessInfo& record,
                                 const ozu::optional_t<UserCred>& cred) noexcept;

}  // namespace qel::tools
