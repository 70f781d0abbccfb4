#pragma once

// Who asks for a change of a protection component: the kind of initiator and, when there is one, the
// user on whose behalf the change is made. A plain value.

#include "ozu/containers/optional.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_info.h"

namespace qel {

struct InitiatorInfo {
    types::Initiator::Type initiator = types::Initiator::User;
    ozu::optional_t<UserInfo> user;
};

}  // namespace qel
