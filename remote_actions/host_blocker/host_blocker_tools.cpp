/*
 * Obtains the host blocker from the service's locator, after asking the task manager whether the
 * task behind it is supported.
 */
#include "remote_actions/host_blocker/host_blocker_tools.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/translator.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel::remote_actions {

ozu::objptr_t<host_blocker::IHostBlockerState> AvailableHostBlocker(ozu::IServiceLocator* remote) {
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get IQelTaskManager interface");
    core::TaskInfo info;
    // Only the returned code counts here; info is not read afterwards. Asking first gives an
    // unsupported environment its own message instead of a failure to get the interface below.
    if (taskManager->GetTaskInfo(u"Encryption_Guard", info, {}) == ozu::eNotSupported) {
        throw UnsupportedProductFunctionException(
            TranslationInnards::Tr(Msg::OperationIsNotAvailableInContainer, 0));
    }
    ozu::objptr_t<host_blocker::IHostBlockerState> blocker;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, blocker.Ref()),
                     "Cannot get host_blocker::IHostBlockerState interface");
    return blocker;
}

}  // namespace qel::remote_actions
