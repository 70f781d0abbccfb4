#pragma once

// ResultMessages: how a command turns the result of its service call into what the user sees. A
// command keeps one table, a row per result code with its message and what it does with it (shows it
// or throws it as one of the command exceptions). A table that covers every result ends with its
// "failed" row, taken for every code no other row names (FindResultMessage); a table of refusals
// alone leaves the codes it does not name to the command (FindResultRow). Tables are constant data;
// any thread.

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/command_result.h"
#include "localization/msg.h"
#include "localization/tr_format.h"
#include "localization/translator.h"
#include "ozu/rtl/result.h"

namespace qel::remote_actions {

// What a row does with its message.
enum class Outcome {
    Report,                   // the command's text, with the result as its code
    Done,                     // the command's text, with 0: the command did what it could
    InvalidResult,            // ActionInvalidResultException with the result
    TaskManagement,           // TaskManagementException
    TaskBlockedByPolicy,      // TaskBlockedByPolicyException
    InvalidTaskState,         // InvalidTaskStateException
    InvalidTaskIdentifier,    // InvalidTaskIdentifierException
    InvalidSettings,          // InvalidSettingsException
    SettingsBlockedByPolicy,  // SettingsBlockedByPolicyException
};

// What goes into the message's placeholders.
enum class Argument {
    None,         // the catalogue text as it stands
    Subject,      // the command's own arguments (a task, an identifier)
    LastSubject,  // the last of them alone
    Code,         // the result, as a signed number
    Reason,       // the catalogue text of the row's reason
};

struct ResultMessage {
    result_t code;
    Outcome outcome;
    Msg message;
    Argument argument = Argument::None;
    const char* trace = nullptr;  // what the command traces for the code, if anything
    Msg reason{};                 // for Argument::Reason
};

// The row of the code; null when no row names it.
inline const ResultMessage* FindResultRow(std::span<const ResultMessage> rows, result_t code) {
    for (const ResultMessage& row : rows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

// The row of the code, or the last row when no row names it.
inline const ResultMessage& FindResultMessage(std::span<const ResultMessage> rows, result_t code) {
    const ResultMessage* row = FindResultRow(rows, code);
    return row != nullptr ? *row : rows.back();
}

// The row's text, with the subject, the code or the reason's text in its placeholders.
template <class... Subject>
std::string ResultText(const ResultMessage& row, result_t code, const Subject&... subject) {
    switch (row.argument) {
        case Argument::Subject:
            return TrFormat(row.message, 0, subject...);
        case Argument::LastSubject:
            if constexpr (sizeof...(Subject) > 0) {
                return TrFormat(row.message, 0, std::get<sizeof...(Subject) - 1>(std::tie(subject...)));
            }
            break;
        case Argument::Code:
            return TrFormat(row.message, 0, static_cast<int32_t>(code));
        case Argument::Reason:
            return TrFormat(row.message, 0, TranslationInnards::Tr(row.reason, 0));
        case Argument::None:
            break;
    }
    return TranslationInnards::Tr(row.message, 0);
}

// Throws the row's exception with its text; a Report or Done row, which has none, throws as a failure.
[[noreturn]] inline void ThrowResultMessage(const ResultMessage& row, const std::string& text,
                                            result_t code) {
    switch (row.outcome) {
        case Outcome::Report:
        case Outcome::Done:
        case Outcome::InvalidResult:
            throw ActionInvalidResultException(text, code);
        case Outcome::TaskManagement:
            throw TaskManagementException(text);
        case Outcome::TaskBlockedByPolicy:
            throw TaskBlockedByPolicyException(text);
        case Outcome::InvalidTaskState:
            throw InvalidTaskStateException(text);
        case Outcome::InvalidTaskIdentifier:
            throw InvalidTaskIdentifierException(text);
        case Outcome::InvalidSettings:
            throw InvalidSettingsException(text);
        case Outcome::SettingsBlockedByPolicy:
            throw SettingsBlockedByPolicyException(text);
    }
    throw ActionInvalidResultException(text, code);
}

// Returns the text of a Report row with the code, of a Done row with 0; throws the exception of any
// other row.
template <class... Subject>
CommandResult ApplyResultMessage(const ResultMessage& row, result_t code, const Subject&... subject) {
    std::string text = ResultText(row, code, subject...);
    switch (row.outcome) {
        case Outcome::Report:
            return {std::move(text), code};
        case Outcome::Done:
            return {std::move(text), ozu::sOk};
        default:
            ThrowResultMessage(row, text, code);
    }
}

// Throws the exception of the code's row, for tables of refusals only.
template <class... Subject>
[[noreturn]] void ThrowResultMessage(std::span<const ResultMessage> rows, result_t code,
                                     const Subject&... subject) {
    const ResultMessage& row = FindResultMessage(rows, code);
    ThrowResultMessage(row, ResultText(row, code, subject...), code);
}

// The row of the code applied: its text and the code, or its exception.
template <class... Subject>
CommandResult ApplyResultMessage(std::span<const ResultMessage> rows, result_t code,
                                 const Subject&... subject) {
    return ApplyResultMessage(FindResultMessage(rows, code), code, subject...);
}

}  // namespace qel::remote_actions
