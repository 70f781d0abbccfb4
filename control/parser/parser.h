#pragma once

// The parser of one command-table row: ParserT<CLSID> turns the command's own arguments into its
// action. Each row has a class id of its own; a row whose command has a parser declares its Parse
// below and defines it in a file of its own, every other row keeps the generic Parse, which says that
// the command is not available yet. Made, parsed and released on the run's thread; requires a local
// locator that gives an allocator and a tracer.

#include <cstdint>
#include <utility>

#include "control/command_interfaces/action.h"
#include "control/command_interfaces/command_selection.h"
#include "control/create_action/create_action.h"
#include "ozu/object/object.h"
#include "ozu/trace/trace.h"

namespace qel::control {

template <std::uint32_t CLSID>
class ParserT : public remote_actions::IParser, public ozu::ObjectRootEx<ozu::DefaultServiceStrategy> {
public:
    using InterfaceList = ozu::object::InterfaceList<remote_actions::IParser>;

    explicit ParserT(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    }

    // The action of the arguments, with one reference; throws the command exceptions of a bad command
    // line. Keeps nothing: a second call parses again.
    ozu::objptr_t<remote_actions::IAction> Parse() const override;

    // The command's own arguments, set by the row's factory; they point into the process's arguments.
    int argc = 0;
    const char* const* argv = nullptr;
};

// Throws UnsupportedProductFunctionException.
[[noreturn]] void ThrowCommandNotAvailable();

template <std::uint32_t CLSID>
ozu::objptr_t<remote_actions::IAction> ParserT<CLSID>::Parse() const {
    ThrowCommandNotAvailable();
}

template <std::uint32_t CLSID>
ozu::objptr_t<ParserT<CLSID>> CreateParser(ozu::IServiceLocator* locator) {
    return CreateAction<ParserT<CLSID>>(locator);
}

// The factory of the row with this class id: a new parser holding the given arguments.
template <std::uint32_t CLSID>
ParserFactory MakeParserFactory() {
    return [](ozu::IServiceLocator* locator, int argc, const char* const* argv) {
        ozu::objptr_t<ParserT<CLSID>> parser = CreateParser<CLSID>(locator);
        parser->argc = argc;
        parser->argv = argv;
        return ozu::objptr_t<remote_actions::IParser>(std::move(parser));
    };
}

// Class ids of the rows whose commands have a parser.
inline constexpr std::uint32_t kStartTaskParser = 0xCB6631B8;
inline constexpr std::uint32_t kStopTaskParser = 0xD6388887;
inline constexpr std::uint32_t kSuspendTaskParser = 0xA8CEC979;
inline constexpr std::uint32_t kResumeTaskParser = 0x3C5737DA;
inline constexpr std::uint32_t kGetTaskListParser = 0xBAB84CED;
inline constexpr std::uint32_t kGetTaskStateParser = 0x68C90628;
inline constexpr std::uint32_t kCreateTaskParser = 0xD004647B;
inline constexpr std::uint32_t kDeleteTaskParser = 0x9C71998D;

template <>
ozu::objptr_t<remote_actions::IAction> ParserT<kStartTaskParser>::Parse() const;
template <>
ozu::objptr_t<remote_actions::IAction> ParserT<kStopTaskParser>::Parse() const;
template <>
ozu::objptr_t<remote_actions::IAction> ParserT<kSuspendTaskParser>::Parse() const;
template <>
ozu::objptr_t<remote_actions::IAction> ParserT<kResumeTaskParser>::Parse() const;
template <>
ozu::objptr_t<remote_actions::IAction> ParserT<kGetTaskListParser>::Parse() const;
template <>
ozu::objptr_t<remote_actions::IAction> ParserT<kGetTaskStateParser>::Parse() const;
template <>
ozu::objptr_t<remote_actions::IAction> ParserT<kCreateTaskParser>::Parse() const;
template <>
ozu::objptr_t<remote_actions::IAction> ParserT<kDeleteTaskParser>::Parse() const;

}  // namespace qel::control
