#pragma once

// The parser of one command-table row: ParserT<CLSID> turns the command's own arguments into its
// action. Each row has a class id of its own, named below, listed in QEL_CONTROL_BUILT_PARSERS, and
// defines its Parse in a file of its own; a row without one does not link. Made, parsed and released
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
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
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

// The class id of every row's parser, in the order of the command table.
inline constexpr std::uint32_t kGetAppListParser = 0x5105F293;
inline constexpr std::uint32_t kGetCategoriesParser = 0x656809A9;
inline constexpr std::uint32_t kMassRemoveParser = 0x5C457AEC;
inline constexpr std::uint32_t kBackupQueryParser = 0xAE4CBA6D;
inline constexpr std::uint32_t kRestoreParser = 0x72EA94A9;
inline constexpr std::uint32_t kGetDeviceListParser = 0x81D93EBB;
inline constexpr std::uint32_t kEventQueryParser = 0x77B231CC;
inline constexpr std::uint32_t kFirewallAddRuleParser = 0x5463B2B7;
inline constexpr std::uint32_t kFirewallDelRuleParser = 0x682AAC8E;
inline constexpr std::uint32_t kFirewallMoveRuleParser = 0x1012C144;
inline constexpr std::uint32_t kFirewallAddZoneParser = 0x3C7F3DD1;
inline constexpr std::uint32_t kFirewallDelZoneParser = 0x003623E8;
inline constexpr std::uint32_t kFirewallQueryParser = 0x939D0D3B;
inline constexpr std::uint32_t kGetBlockedHostsParser = 0x3021680F;
inline constexpr std::uint32_t kAllowHostsParser = 0xDC42ED7A;
inline constexpr std::uint32_t kListCertificatesParser = 0x2A57FB8E;
inline constexpr std::uint32_t kRemoveCertificateParser = 0xC2D03F00;
inline constexpr std::uint32_t kAddCertificateParser = 0xAE48BACE;
inline constexpr std::uint32_t kNetworkQueryParser = 0x932CBAE9;
inline constexpr std::uint32_t kClearWebAutoExcludedParser = 0x6E7EDFF3;
inline constexpr std::uint32_t kCreateTaskParser = 0xD004647B;
inline constexpr std::uint32_t kAppInfoParser = 0xA089DF04;
inline constexpr std::uint32_t kOmsInfoParser = 0x513A59A7;
inline constexpr std::uint32_t kDeleteTaskParser = 0x9C71998D;
inline constexpr std::uint32_t kExportSettingsParser = 0x3D49E83E;
inline constexpr std::uint32_t kGetAppSettingsParser = 0xBA1D68ED;
inline constexpr std::uint32_t kGetContainerSettingsParser = 0x0961BB3D;
inline constexpr std::uint32_t kGetNetSettingsParser = 0x6A9DDDD3;
inline constexpr std::uint32_t kGetTaskListParser = 0xBAB84CED;
inline constexpr std::uint32_t kGetTaskStateParser = 0x68C90628;
inline constexpr std::uint32_t kGetSettingsParser = 0xA619F13B;
inline constexpr std::uint32_t kImportSettingsParser = 0xC3B76365;
inline constexpr std::uint32_t kUpdateApplicationParser = 0x12A4D65E;
inline constexpr std::uint32_t kSetSettingsParser = 0xC2404F89;
inline constexpr std::uint32_t kSetAppSettingsParser = 0x14362891;
inline constexpr std::uint32_t kSetContainerSettingsParser = 0x89A7769B;
inline constexpr std::uint32_t kSetNetSettingsParser = 0xC4B69DAF;
inline constexpr std::uint32_t kStartTaskParser = 0xCB6631B8;
inline constexpr std::uint32_t kStopTaskParser = 0xD6388887;
inline constexpr std::uint32_t kSuspendTaskParser = 0xA8CEC979;
inline constexpr std::uint32_t kResumeTaskParser = 0x3C5737DA;
inline constexpr std::uint32_t kWaitEventsParser = 0x8A344276;
inline constexpr std::uint32_t kGetScheduleParser = 0xE299772E;
inline constexpr std::uint32_t kSetScheduleParser = 0x86C0C99C;
inline constexpr std::uint32_t kScanContainerParser = 0xB61CF054;
inline constexpr std::uint32_t kScanFileParser = 0x67DABFC1;
inline constexpr std::uint32_t kGetUserListParser = 0xC5720C58;
inline constexpr std::uint32_t kGrantRoleParser = 0xC4D0D350;
inline constexpr std::uint32_t kRevokeRoleParser = 0xE9E9CFA4;

// The rows' parsers. Giving a command its parser is one line here,
//     X(kGetAppListParser)
// and the definition of its Parse in control/parser/<command>_parser.cpp:
//     template <>
//     ParsedAction<kGetAppListParser> ParserT<kGetAppListParser>::Parse() const { ... }
// The line declares that Parse before any row's factory uses it. A Parse defined for an id missing
// here does not compile, nor does the command table while an id listed here has no row; a row whose
// Parse is not defined does not link.
#define QEL_CONTROL_BUILT_PARSERS(X) \
    X(kStartTaskParser)              \
    X(kStopTaskParser)               \
    X(kSuspendTaskParser)            \
    X(kResumeTaskParser)             \
    X(kGetTaskListParser)            \
    X(kGetTaskStateParser)           \
    X(kCreateTaskParser)             \
    X(kDeleteTaskParser)             \
    X(kGetScheduleParser)            \
    X(kSetScheduleParser)            \
    X(kScanFileParser)               \
    X(kScanContainerParser)          \
    X(kFirewallAddRuleParser)        \
    X(kFirewallDelRuleParser)        \
    X(kFirewallMoveRuleParser)       \
    X(kFirewallAddZoneParser)        \
    X(kFirewallDelZoneParser)        \
    X(kFirewallQueryParser)          \
    X(kGetAppListParser)             \
    X(kGetCategoriesParser)          \
    X(kGetDeviceListParser)          \
    X(kAllowHostsParser)             \
    X(kGetBlockedHostsParser)        \
    X(kAddCertificateParser)         \
    X(kRemoveCertificateParser)      \
    X(kListCertificatesParser)       \
    X(kNetworkQueryParser)           \
    X(kClearWebAutoExcludedParser)   \
    /* the backup commands */        \
    X(kBackupQueryParser)            \
    X(kRestoreParser)                \
    X(kMassRemoveParser)             \
    /* the event commands */         \
    X(kEventQueryParser)             \
    X(kWaitEventsParser)             \
    /* status, users and update */   \
    X(kAppInfoParser)                \
    X(kOmsInfoParser)                \
    X(kGetUserListParser)            \
    X(kGrantRoleParser)              \
    X(kRevokeRoleParser)             \
    X(kUpdateApplicationParser)      \
    /* the settings commands */      \
    X(kSetSettingsParser)            \
    X(kSetAppSettingsParser)         \
    X(kSetContainerSettingsParser)   \
    X(kSetNetSettingsParser)         \
    X(kGetSettingsParser)            \
    X(kGetAppSettingsParser)         \
    X(kGetContainerSettingsParser)   \
    X(kGetNetSettingsParser)         \
    X(kExportSettingsParser)         \
    X(kImportSettingsParser)

#define QEL_CONTROL_DETAIL_ID(id) id,
inline constexpr std::uint32_t kBuiltParsers[] = {QEL_CONTROL_BUILT_PARSERS(QEL_CONTROL_DETAIL_ID)};
#undef QEL_CONTROL_DETAIL_ID

constexpr bool IsBuiltParser(std::uint32_t clsid) {
    return std::ranges::find(kBuiltParsers, clsid) != std::end(kBuiltParsers);
}

template <std::uint32_t CLSID>
struct BuiltParser {
    static_assert(IsBuiltParser(CLSID), "list the parser's id in QEL_CONTROL_BUILT_PARSERS");
    using Action = ozu::objptr_t<remote_actions::IAction>;
};

// What the Parse of a built parser returns: the action, for an id of QEL_CONTROL_BUILT_PARSERS only.
template <std::uint32_t CLSID>
using ParsedAction = typename BuiltParser<CLSID>::Action;

#define QEL_CONTROL_DETAIL_DECLARE_PARSE(id) \
    template <>                              \
    ParsedAction<id> ParserT<id>::Parse() const;
QEL_CONTROL_BUILT_PARSERS(QEL_CONTROL_DETAIL_DECLARE_PARSE)
#undef QEL_CONTROL_DETAIL_DECLARE_PARSE

}  // namespace qel::control
