#pragma once

// The parser of one command-table row: ParserT<CLSID> turns the command's own arguments into its
// action. Each row of control/parser/commands.def has a class id of its own, named below, and defines
// its Parse in a file of its own; a row without one does not link. Made, parsed and released
// on the run's thread; requires a local locator that gives an allocator and a tracer.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "control/command_interfaces/action.h"
#include "control/command_interfaces/command_exceptions.h"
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
        OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    }

    // The action of the arguments, with one reference; throws the command exceptions of a bad command
    // line. Keeps nothing: a second call parses again.
    ozu::objptr_t<remote_actions::IAction> Parse() const override;

    // The command's own arguments, set by the row's factory; they point into the process's arguments.
    int argc = 0;
    const char* const* argv = nullptr;
};

template <std::uint32_t CLSID>
ozu::objptr_t<ParserT<CLSID>> CreateParser(ozu::IServiceLocator* locator) {
    return CreateAction<ParserT<CLSID>>(locator);
}

// The factory of the row with this class id: a new parser holding the given arguments.
template <std::uint32_t CLSID>
ozu::objptr_t<remote_actions::IParser> NewParser(ozu::IServiceLocator* locator, int argc,
                                                 const char* const* argv) {
    ozu::objptr_t<ParserT<CLSID>> parser = CreateParser<CLSID>(locator);
    parser->argc = argc;
    parser->argv = argv;
    return ozu::objptr_t<remote_actions::IParser>(std::move(parser));
}

template <std::uint32_t CLSID>
ParserFactory MakeParserFactory() {
    return &NewParser<CLSID>;
}

// The class id of every row's parser, kNameParser, in the order of the command table.
#define QEL_COMMAND(Name, clsid, group, required, command, help, usage) \
    inline constexpr std::uint32_t k##Name##Parser = clsid;
#include "control/parser/commands.def"

inline constexpr std::uint32_t kCommandParsers[] = {
#define QEL_COMMAND(Name, clsid, group, required, command, help, usage) clsid,
#include "control/parser/commands.def"
};

constexpr bool IsCommandParser(std::uint32_t clsid) {
    return std::ranges::find(kCommandParsers, clsid) != std::end(kCommandParsers);
}

constexpr bool EachParserIsOneCommand() {
    for (auto id = std::begin(kCommandParsers); id != std::end(kCommandParsers); ++id) {
        if (std::find(std::next(id), std::end(kCommandParsers), *id) != std::end(kCommandParsers)) {
            return false;
        }
    }
    return true;
}

static_assert(EachParserIsOneCommand(), "two commands of commands.def share a parser's class id");

template <std::uint32_t CLSID>
struct CommandParser {
    static_assert(IsCommandParser(CLSID), "give the command its row in control/parser/commands.def");
    using Action = ozu::objptr_t<remote_actions::IAction>;
};

// What the Parse of a command's parser returns: the action, for a class id of commands.def only. A
// command's Parse is defined in control/parser/<command>_parser.cpp:
//     template <>
//     ParsedAction<kGetAppListParser> ParserT<kGetAppListParser>::Parse() const { ... }
// Each row declares its Parse here, before any row's factory uses it; a row whose Parse is not
// defined does not link.
template <std::uint32_t CLSID>
using ParsedAction = typename CommandParser<CLSID>::Action;

#define QEL_COMMAND(Name, clsid, group, required, command, help, usage) \
    template <>                                                         \
    ParsedAction<k##Name##Parser> ParserT<k##Name##Parser>::Parse() const;
#include "control/parser/commands.def"

}  // namespace qel::control
