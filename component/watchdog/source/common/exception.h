#pragma once
// The watchdog library's exceptions. Only a server's set-up throws (listening, accepting, asking a
// closed connection for its peer); the client reports by results and trace lines. Built and thrown by
// one thread, read by whoever catches them.

#include <boost/current_function.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <exception>
#include <string>
#include <system_error>

#include "qel_common/tools/exception_text/exception_text.h"

namespace watchdog {

// The library's exception: its description travels as the error information Description (what() stays
// the standard library's own text), with the throwing function and the source file attached.
class Exception : public virtual boost::exception, public virtual std::exception {
public:
    using Description = boost::error_info<struct DescriptionTag, std::string>;

    explicit Exception(const std::string& description) { *this << Description(description); }
};

// A failed system call: its error code, and the library's text (with the reason in it) as what().
class SystemError : public std::system_error {
public:
    SystemError(std::error_code code, std::string text) : std::system_error(code), m_text(std::move(text)) {}

    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// The text of the exception being handled: the description of a framework exception, Boost's
// diagnostic text of any other exception, "Unknown exception" for anything else.
using qel::tools::CurrentExceptionText;

}  // namespace watchdog

// Throws the object with the throwing function's signature and the source file name attached.
#define WATCHDOG_THROW(exception)                                                    \
    throw ::boost::enable_error_info(exception)                                      \
        << ::boost::throw_function(static_cast<const char*>(BOOST_CURRENT_FUNCTION)) \
        << ::boost::throw_file(__FILE__)
