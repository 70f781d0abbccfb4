#pragma once

// The catch-all handling at every interface boundary: no exception may leave an interface method,
// factory or thread body, so each ends in
//
//   catch (...) { return ozu::ManageException(m_tracer, "Exception during object construction: "); }
//
// which classifies the current exception and the exceptions nested in it into a result_t and writes
// one error trace naming them. The same classification writes to a standard stream for the terminate
// handler. Nothing here throws; each call builds its own trace record, so any thread may call at once.

#include <exception>
#include <iosfwd>

#include "ozu/exceptions/exceptions.h"
#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"

namespace ozu {

// Called inside a catch block: the result for the current exception, traced at eTraceError as text
// (when not null) followed by every exception of the nested chain, outermost first, when the tracer
// (not null, not the null tracer) grants a record. eNoCurrentException outside a catch block.
result_t ManageException(ITracer* tracer, const char* text) noexcept;
// The same with the locator's tracer; without a locator or a tracer, classification only.
result_t ManageException(IServiceLocator* locator, const char* text) noexcept;
// Classification only.
result_t ManageException() noexcept;

// The result for one exception; with a stream, its report text (framework exceptions with a message),
// details text (other framework exceptions), what() or "unknown exception" is written to it.
result_t ExceptionToResult(const std::exception_ptr& exception, detail::TraceStream* stream) noexcept;
// The same classification with output to a standard stream.
result_t PrintException(const std::exception_ptr& exception, std::ostream* stream) noexcept;
// Writes the current exception and every nested exception, outermost first, with PrintException.
std::ostream& PrintCurrentExceptionChain(std::ostream& stream) noexcept;

// The report text (Exception::ToString) in the locale's encoding; empty when it cannot be built.
void WriteExceptionBrief(std::ostream& stream, const Exception& exception) noexcept;
// The details text: position, what(), the properties and the call stack. Both return GetResult when it
// is a failure, else eExceptionWithSuccess.
result_t WriteExceptionDetails(std::ostream& stream, const exception& exception) noexcept;
result_t TraceExceptionDetails(detail::TraceStream* stream, const exception& exception) noexcept;

namespace detail {

// The report text as UTF-8, laid out by the stream's width, fill and adjustment.
TraceStream& operator<<(TraceStream& stream, const Exception& exception) noexcept;

}  // namespace detail
}  // namespace ozu
