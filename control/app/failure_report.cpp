/*
 * Turns the exception being handled into one terminal line and a result code.
 * ReportCurrentException calls ClassifyCurrentException, which rethrows the exception and lets the
 * catch clauses build a Line of text, code and target stream; the caller then writes that line and
 * returns its code. The context supplies the names that some texts need and the tracer for
 * internal errors.
 */
#include "control/app/failure_report.h"

#include <ostream>
#include <typeinfo>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_codes.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/tools/hex_text/hex_text.h"
#include "qel_common/tools/key_value/key_value.h"
#include "qel_common/transport/transport_interfaces.h"

namespace qel::control {

namespace {

using namespace qel::remote_actions;

// The text carries no line feed, since ReportCurrentException adds it. A branch that leaves toOut
// unset writes to the error stream.
struct Line {
    std::string text;
    result_t code;
    bool toOut = false;
};

std::string Text(Msg id) {
    return TranslationInnards::Tr(id, 0);
}

// The cast makes a negative code show its bit pattern: -1 is formatted from 0xFFFFFFFF.
std::string Hex(result_t code) {
    return tools::ToHexString(static_cast<uint32_t>(code));
}

// Shared by both branches that can meet eAccessDenied, so a refusal reads the same whichever
// exception carried it. The sFalse becomes exit code 65 in ExitCodeFromResult.
Line Forbidden(const FailureContext& context) {
    return {TrFormat(Msg::ForbiddenCommand1, 0, context.commandOption), ozu::sFalse};
}

// The catch order decides: a derived class is listed before its base.
Line ClassifyCurrentException(const FailureContext& context) {
    try {
        // A bare throw raises the current exception again with its real type, which lets the
        // clauses below sort it. With no exception being handled it would end the process.
        throw;
    } catch (const CommandNotSupportedException& e) {
        return {TrFormat(Msg::UnknownCommand1, 0, e.what()), ozu::sFalse};
    } catch (const InvalidSyntaxException& e) {
        return {TrFormat(Msg::InvalidSyntax1, 0, e.what()), kInvalidSyntax};
    } catch (const tools::InvalidKeyValueException& e) {
        return {TrFormat(Msg::InvalidSyntax1, 0,
                         Text(Msg::InvalidKeyValue) + tools::EscapeControlCharacters(e.what())),
                kInvalidSyntax};
    } catch (const InvalidPathException& e) {
        return {e.what(), kInvalidSyntax};
    } catch (const InvalidTaskIdentifierException& e) {
        return {Text(Msg::InvalidTaskIdentifier) + e.what(), kInvalidSyntax};
    } catch (const MissingRequiredParameter& e) {
        return {Text(Msg::MissingRequiredArgument) + e.what(), kInvalidSyntax};
    } catch (const SettingsBlockedByPolicyException& e) {
        return {TrFormat(Msg::SettingsError1, 0, e.what()), kBlockedByPolicy};
    } catch (const TaskBlockedByPolicyException& e) {
        return {Text(Msg::TaskError) + e.what(), kBlockedByPolicy};
    } catch (const TaskManagementException& e) {
        return {Text(Msg::TaskError) + e.what(), ozu::sFalse};
    } catch (const InvalidSettingsException& e) {
        return {TrFormat(Msg::SettingsError1, 0, e.what()), kInvalidSettings};
    } catch (const InvalidScheduleException& e) {
        return {TrFormat(Msg::SettingsError1, 0, e.what()), kInvalidSettings};
    } catch (const InternalOzuException& e) {
        OZU_TRACE(context.tracer, ozu::eTraceError,
                  "Internal server error:" << e.what() << " code:" << static_cast<int>(e.Code()));
        // The code is returned unchanged and shown in hex, while the trace line above has it in
        // decimal.
        return {TrFormat(Msg::UnknownError1, 0, Hex(e.Code())), e.Code()};
    } catch (const AmbiguousSyntaxException& e) {
        return {Text(Msg::AmbiguousCommand) + e.what(), kInvalidSyntax};
    } catch (const InvalidTaskStateException& e) {
        return {Text(Msg::TaskError) + e.what(), kInvalidTaskState};
    } catch (const IxaNotAcceptedException& e) {
        return {e.what(), kIxaNotAccepted};
    } catch (const UnsupportedProductFunctionException& e) {
        return {e.what(), kCommandFailed};
    } catch (const ExplicitAcceptRequiredException& e) {
        return {e.what(), kExplicitAcceptRequired};
    } catch (const CommandHelpException& e) {
        // Help ends a command through an exception but counts as success, so it goes to the output
        // stream with sOk.
        return {Text(Msg::CommandHelp) + e.what(), ozu::sOk, true};
    } catch (const UserNotFoundException&) {
        // Written to the output stream although sFalse still marks the command as failed.
        return {Text(Msg::UserNotFound), ozu::sFalse, true};
    } catch (const RevokeProhibitedException&) {
        return {Text(Msg::RevokeProhibited), ozu::sFalse, true};
    } catch (const ActionInvalidResultException& e) {
        if (e.Code() == ozu::eAccessDenied) {
            return Forbidden(context);
        }
        // The text is built as prefix, message, colon and the unknown-error text with the hex
        // code; the caller gets the original code.
        return {Text(Msg::Error) + e.what() + Text(Msg::ColonWithSpace) +
                    TrFormat(Msg::UnknownError1, 0, Hex(e.Code())),
                e.Code()};
    } catch (const ozu::ResultCodeException& e) {
        OZU_TRACE(context.tracer, ozu::eTraceError, "Internal server error:" << e.GetDescription());
        const result_t code = e.GetResult();
        if (code == ozu::eAccessDenied) {
            return Forbidden(context);
        }
        // A lost connection gets its own text and kCommandFailed, a positive code, instead of the
        // eFail that other framework errors give.
        if (code == ozu::remoting::eDisconnected) {
            return {TrFormat(Msg::ConnectionLostError1, 0, context.productTitle), kCommandFailed};
        }
        // The original code survives only in the text; the caller gets eFail.
        return {Text(Msg::SystemError) + Hex(code), ozu::eFail};
    } catch (const std::bad_cast&) {
        // A failed cast is taken as bad user input. The clause must stay above std::exception, the
        // base of std::bad_cast, or such input would give eFail.
        return {Text(Msg::Error) + Text(Msg::InvalidUserInput), ozu::sFalse};
    } catch (const std::exception& e) {
        return {Text(Msg::Error) + tools::EscapeControlCharacters(e.what()), ozu::eFail};
    } catch (...) {
        return {Text(Msg::UnknownError), ozu::eFail};
    }
}

}  // namespace

// An exception thrown while the line is built or written must not leave this noexcept function, as
// that would end the process; it becomes eFail instead.
result_t ReportCurrentException(const FailureContext& context, std::ostream& out,
                                std::ostream& err) noexcept {
    try {
        const Line line = ClassifyCurrentException(context);
        std::ostream& stream = line.toOut ? out : err;
        stream << line.text << '\n' << std::flush;
        return line.code;
    } catch (...) {
        // Only memory exhaustion or a failing terminal stream get here.
        return ozu::eFail;
    }
}

}  // namespace qel::control
