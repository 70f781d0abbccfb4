#pragma once
// The parser tests' road from a command line to its action: the real command table selects the row,
// its parser parses the words.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/command_interfaces/action.h"
#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/command_selection.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/object/module_lock.h"
#include "tests/support/fake_locator.h"

namespace vorn_test {

// The action that the real table's parser makes of a command line (the words after the program name).
inline ozu::objptr_t<qel::remote_actions::IAction> ParseCommand(ozu::IServiceLocator* locator,
                                                                std::vector<const char*> words) {
    const ozu::objptr_t<qel::remote_actions::IParser> parser = qel::control::SelectCommand(
        qel::control::BuildCommandTable(), locator, static_cast<int>(words.size()), words.data(), nullptr);
    return parser->Parse();
}

inline std::string JoinWords(const std::vector<const char*>& words) {
    std::string text;
    for (const char* word : words) {
        text += std::string("'") + word + "' ";
    }
    return text;
}

struct RefusedLine {
    std::vector<const char*> words;
    const char* text;  // of the InvalidSyntaxException
};

// Each line is refused with an Exception that carries its text, and nothing it made is left. Interfaces
// that a component's locator does not offer are asked of `parent`.
template <class Exception>
void ExpectRefused(const std::vector<RefusedLine>& lines, ozu::IServiceLocator* parent = nullptr) {
    for (const RefusedLine& line : lines) {
        SCOPED_TRACE(JoinWords(line.words));
        ComponentLocator locator(parent);
        const std::uint32_t objects = ozu::GetModuleObjectCount();
        try {
            ParseCommand(&locator, line.words);
            ADD_FAILURE() << "parsed";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), line.text);
        }
        EXPECT_EQ(ozu::GetModuleObjectCount(), objects);
    }
}

// Each line is refused as invalid syntax with its text.
inline void ExpectInvalidSyntax(const std::vector<RefusedLine>& lines,
                                ozu::IServiceLocator* parent = nullptr) {
    ExpectRefused<qel::remote_actions::InvalidSyntaxException>(lines, parent);
}

struct AcceptedLine {
    std::vector<const char*> words;
    const char* values;   // what describe says of the action
    bool onHeap = false;  // the action's memory is not the locator's allocator's
};

// Whether the actions of a table of accepted lines are also run against a service that offers nothing.
// Actions that do work of their own before they ask for an interface are `ParsedOnly`.
enum class Exec { NoInterface, ParsedOnly };

// Each line makes an action that holds the values. Unless the table is `ParsedOnly`, it is run against
// a service that offers nothing and fails to get its interface. Interfaces that a component's locator
// does not offer are asked of `parent`.
inline void ExpectAccepted(const std::vector<AcceptedLine>& lines,
                           std::string (*describe)(qel::remote_actions::IAction*),
                           ozu::IServiceLocator* parent = nullptr, Exec exec = Exec::NoInterface) {
    for (const AcceptedLine& line : lines) {
        SCOPED_TRACE(JoinWords(line.words));
        ComponentLocator locator(parent);
        const ozu::objptr_t<qel::remote_actions::IAction> action = ParseCommand(&locator, line.words);
        EXPECT_EQ(describe(action.get()), line.values);
        EXPECT_EQ(locator.allocator.Owns(dynamic_cast<void*>(action.get())), !line.onHeap);
        if (exec == Exec::ParsedOnly) {
            continue;
        }
        FakeLocator remote;
        try {
            action->Exec(&remote);
            ADD_FAILURE() << "ran";
        } catch (const ozu::CheckResultFailedException& e) {
            EXPECT_EQ(e.GetResult(), ozu::eNoInterface) << e.what();
        }
    }
}

}  // namespace vorn_test
