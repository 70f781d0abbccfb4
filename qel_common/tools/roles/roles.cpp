/*
 * Answers access questions by turning the optional credential into role bits and testing them from
 * the widest grant to the narrowest. Roles that need no ownership return early; what remains
 * depends on the User bit, the creator's uid, the task's state or the record's kind. A call
 * without a credential counts as Admin, so it passes each rule before ownership is looked at.
 */
#include "qel_common/tools/roles/roles.h"

#include <string_view>

namespace qel {

Role::Type GetEffectiveRole(const ozu::optional_t<UserCred>& cred) noexcept {
    return cred ? cred->role : Role::Admin;
}

}  // namespace qel

namespace qel::tools {
namespace {

constexpr std::u16string_view kUpdateTaskType = u"Update";

// True when at least one of bits is set, so Admin | Auditor means either role, not both.
bool Holds(Role::Type role, std::uint32_t bits) {
    return (role & bits) != 0;
}

bool IsUpdate(const ozu::types::string16_t& type) {
    return std::u16string_view(type.data(), type.size()) == kUpdateTaskType;
}

// A missing creator or credential never matches, so a task without a creator belongs to nobody.
bool IsCreator(const ozu::optional_t<UserInfo>& creator, const ozu::optional_t<UserCred>& cred) {
    return creator && cred && creator->uid == cred->uid;
}

bool IsCreator(const ozu::optional_t<std::uint32_t>& creatorUid, const ozu::optional_t<UserCred>& cred) {
    return creatorUid && cred && *creatorUid == cred->uid;
}

bool IsActive(types::TaskState::Type state) {
    return state != types::TaskState::Stopped && state != types::TaskState::Unknown;
}

}  // namespace

bool IsReaderActiveCreatorOrUpdateTask(const core::TaskInfo& task,
                                       const ozu::optional_t<UserCred>& cred) noexcept {
    const Role::Type role = GetEffectiveRole(cred);
    if (Holds(role, Role::Admin | Role::Auditor))
        return true;
    // Without the User bit even the task's creator is refused, and so is the update task.
    if (!Holds(role, Role::User))
        return false;
    // The state limits only the creator's branch: a Stopped update task stays visible to a User.
    return (IsCreator(task.user, cred) && IsActive(task.taskState)) || IsUpdate(task.taskType);
}

bool IsAdminCreatorOrUpdateTask(const core::TaskInfo& task, const ozu::optional_t<UserCred>& cred) noexcept {
    const Role::Type role = GetEffectiveRole(cred);
    if (Holds(role, Role::Admin))
        return true;
    return Holds(role, Role::User) && (IsCreator(task.user, cred) || IsUpdate(task.taskType));
}

bool IsAdminOrCreator(const core::TaskInfo& task, const ozu::optional_t<UserCred>& cred) noexcept {
    const Role::Type role = GetEffectiveRole(cred);
    if (Holds(role, Role::Admin))
        return true;
    return Holds(role, Role::User) && IsCreator(task.user, cred);
}

bool IsReaderCreatorOrOpenRecord(const RecordAccessInfo& record,
                                 const ozu::optional_t<UserCred>& cred) noexcept {
    const Role::Type role = GetEffectiveRole(cred);
    if (Holds(role, Role::Admin | Role::Auditor))
        return true;
    // This must come before the User test, since these records are open to callers that hold no
    // role at all.
    if (IsUpdate(record.type) || record.kind == 1 || record.kind == 2)
        return true;
    return Holds(role, Role::User) && IsCreator(record.creatorUid, cred);
}

}  // namespace qel::tools
