#pragma once
// A task manager for tests that need only some of its methods: every method answers eNotImplemented,
// and a fake derives from it and overrides the ones it serves. Reference counting is the fake's.

#include <tuple>

#include "qel_common/task_manager/task_manager.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"

namespace vorn_test {

#define VORN_TEST_TASK_MANAGER_STUB(name, parameters, arguments, ...) \
    result_t name parameters __VA_ARGS__ override {                   \
        static_cast<void>(std::forward_as_tuple arguments);           \
        return ozu::eNotImplemented;                                  \
    }

class TaskManagerStub : public qel::IQelTaskManager {
public:
    QEL_TASK_MANAGER_METHODS(VORN_TEST_TASK_MANAGER_STUB)
};

#undef VORN_TEST_TASK_MANAGER_STUB

}  // namespace vorn_test
