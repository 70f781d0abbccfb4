/*
 * Declares the calls by which a client creates scan tasks, drives them, and reads or switches the
 * safe-scan mode. Either factory hands back an IQelTask through an output pointer, and events,
 * start, stop and statistics are then calls on that object. Each list hands M a method name, the
 * typed parameters and the argument names; the parentheses around the last two keep their commas
 * from splitting them into further macro arguments.
 */
#pragma once

// The scan factories', the scan task's and the safe-scan mode's interfaces on the control channel. A
// task crosses the channel as an object of its own: its calls and those of its events subscription go
// straight to it.

#include "qel_common/task_manager/scan_tasks.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"
#include "remote/remote_interfaces/event_interfaces.h"

#define QEL_SCAN_TASK_METHODS(M)                                                               \
    M(GetEventsSubscription, (qel::IRemoteEventsSubscription * *subscription), (subscription)) \
    M(Start, (), ())                                                                           \
    M(Stop, (), ())                                                                            \
    M(GetStatistics, (ozu::any_struct_t & statistics), (statistics))
OZU_REMOTE_INTERFACE(qel::IQelTask, QEL_SCAN_TASK_METHODS);

// The new task comes back through the fourth parameter, ahead of the optional credentials, so the
// output is not the last argument.
#define QEL_SCAN_FILE_FACTORY_METHODS(M)                                                      \
    M(CreateScanFile,                                                                         \
      (const ozu::any_struct_t& settings, const ozu::types::vector_t<qel::NativePath>& paths, \
       const ozu::optional_t<qel::types::Action::Type>& action, qel::IQelTask** task,         \
       const ozu::optional_t<qel::UserCred>& cred),                                           \
      (settings, paths, action, task, cred))
OZU_REMOTE_INTERFACE(qel::IQelScanFileFactory, QEL_SCAN_FILE_FACTORY_METHODS);

// Takes one container string and, unlike CreateScanFile, no settings, paths or action.
#define QEL_SCAN_CONTAINER_FACTORY_METHODS(M)                        \
    M(CreateScanContainerTask,                                       \
      (const ozu::types::string8_t& container, qel::IQelTask** task, \
       const ozu::optional_t<qel::UserCred>& cred),                  \
      (container, task, cred))
OZU_REMOTE_INTERFACE(qel::IQelScanContainerFactory, QEL_SCAN_CONTAINER_FACTORY_METHODS);

// The getter passes const as a fourth argument and the setter stops at three, so a macro given as
// M has to accept both forms.
#define QEL_SAFE_SCAN_CONTROL_METHODS(M)                  \
    M(GetSafeScanMode, (bool& enabled), (enabled), const) \
    M(SetSafeScanMode, (bool enabled), (enabled))
OZU_REMOTE_INTERFACE(qel::IQelSafeScanControl, QEL_SAFE_SCAN_CONTROL_METHODS);
