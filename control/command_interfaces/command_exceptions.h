#pragma once

// The failures of one control-tool command: the selector, the parsers and the actions throw these, and
// the application object's run turns each into one line on the terminal and a result code
// (failure_report.h). Plain values; any thread.

#include <exception>
#include <string>

#include "ozu/rtl/result.h"

namespace qel::remote_actions {

// Carries the text the run prints for the failure; what() returns it.
class CommandException : public std::exception {
public:
    explicit CommandException(const char* text) : m_text(text != nullptr ? text : "") {}
    explicit CommandException(const std::string& text) : m_text(text) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

#define QEL_COMMAND_EXCEPTION(Name, Base) \
    class Name : public Base {            \
    public:                               \
        using Base::Base;                 \
    }

QEL_COMMAND_EXCEPTION(CommandNotSupportedException, CommandException);
QEL_COMMAND_EXCEPTION(InvalidSyntaxException, CommandException);
QEL_COMMAND_EXCEPTION(InvalidPathException, CommandException);
QEL_COMMAND_EXCEPTION(InvalidTaskIdentifierException, CommandException);
QEL_COMMAND_EXCEPTION(MissingRequiredParameter, CommandException);
QEL_COMMAND_EXCEPTION(SettingsBlockedByPolicyException, CommandException);
QEL_COMMAND_EXCEPTION(TaskManagementException, CommandException);
QEL_COMMAND_EXCEPTION(TaskBlockedByPolicyException, TaskManagementException);
QEL_COMMAND_EXCEPTION(InvalidSettingsException, CommandException);
QEL_COMMAND_EXCEPTION(InvalidScheduleException, CommandException);
QEL_COMMAND_EXCEPTION(AmbiguousSyntaxException, CommandException);
QEL_COMMAND_EXCEPTION(InvalidTaskStateException, CommandException);
QEL_COMMAND_EXCEPTION(IxaNotAcceptedException, CommandException);
QEL_COMMAND_EXCEPTION(UnsupportedProductFunctionException, CommandException);
QEL_COMMAND_EXCEPTION(ExplicitAcceptRequiredException, CommandException);
QEL_COMMAND_EXCEPTION(CommandHelpException, CommandException);
QEL_COMMAND_EXCEPTION(UserNotFoundException, CommandException);
QEL_COMMAND_EXCEPTION(RevokeProhibitedException, CommandException);

#undef QEL_COMMAND_EXCEPTION

// An internal failure of the service, shown with its code.
class InternalOzuException : public CommandException {
public:
    InternalOzuException(const std::string& text, result_t code) : CommandException(text), m_code(code) {}
    result_t Code() const noexcept { return m_code; }

private:
    result_t m_code;
};

// A service call that returned a failure; 0x80000045 means the caller's role does not allow it.
class ActionInvalidResultException : public CommandException {
public:
    ActionInvalidResultException(const std::string& text, result_t code)
        : CommandException(text), m_code(code) {}
    result_t Code() const noexcept { return m_code; }

private:
    result_t m_code;
};

}  // namespace qel::remote_actions
