#pragma once

// One line of text for any caught exception, for traces. Stateless; any thread may call these.

#include <exception>
#include <string>

namespace qel::tools {

// Framework exceptions give their description, boost and standard exceptions the boost diagnostic
// text, anything else "Unknown exception". Only memory exhaustion while building the text throws.
std::string ExceptionText(const std::exception_ptr& exception);
// ExceptionText of the exception being handled. REQUIRES: called inside a catch block.
std::string CurrentExceptionText();

}  // namespace qel::tools
