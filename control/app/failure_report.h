#pragma once

// The one place where a failed command becomes a line on the terminal and a result code: called from
// the run's catch block, it classifies the exception being handled in a fixed order (the command
// exceptions, key-value errors, framework result-code exceptions, bad casts, other standard exceptions,
// anything else), writes its line with a line feed and a flush, and returns the code. Run's thread.

#include <iosfwd>
#include <string>

#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"

namespace qel::control {

// What the line of a failure may name.
struct FailureContext {
    std::string productTitle;        // the service, as messages name it
    std::string commandOption;       // of the selected command; empty before selection
    ozu::ITracer* tracer = nullptr;  // may be null
};

// REQUIRES: called inside a catch block. Never throws.
result_t ReportCurrentException(const FailureContext& context, std::ostream& out, std::ostream& err) noexcept;

}  // namespace qel::control
