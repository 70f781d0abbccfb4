#pragma once
// The crash handling: signal handlers that call the registered app_core::IExceptionHandler objects
// of their signal, then let the signal's default action end the process (with a core dump where the
// signal makes one). There is one filter a process, since signal dispositions are process-wide;
// AddHandler and RemoveHandler may be called from any thread, the handlers run on the signalled one.

#include "qel_common/loader/app_core_loader.h"

namespace platform {

// The filter with one reference; eAlreadyExists while another one lives.
result_t CreateExceptionFilter(app_core::IExceptionFilter** out);

}  // namespace platform
