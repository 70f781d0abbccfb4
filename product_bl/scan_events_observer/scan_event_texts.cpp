/*
 * Turns the engine's codes into the object kinds and texts of the events by searching constant
 * tables row by row, with a fallback for a code that has no row. GetNotProcessedReason does more:
 * it first has the object at the path classified, and that answer outranks both the text and the
 * code it was given.
 */
#include "product_bl/scan_events_observer/scan_event_texts.h"

#include <array>
#include <string_view>
#include <utility>

#include "qel_common/antimalware/threat_processing.h"
#include "qel_common/tools/fs_process/fs_process.h"
#include "qel_common/types/result_codes.h"

namespace qel {
namespace {

using ObjectName = types::ObjectName;
using EngineType = threats::ObjectType;

constexpr std::array<std::pair<std::uint32_t, ObjectName::Type>, 13> kObjectNameTypes{{
    {EngineType::File, ObjectName::File},
    {EngineType::LogicalDrive, ObjectName::LogicalDrive},
    {EngineType::PhysicalDisk, ObjectName::PhysicalDisk},
    {EngineType::MemoryProcess, ObjectName::MemoryProcess},
    {EngineType::MemoryModule, ObjectName::MemoryModule},
    {EngineType::MailMsgRef, ObjectName::MailMsgRef},
    {EngineType::MailMsgMime, ObjectName::MailMsgMime},
    {EngineType::MailMsgBody, ObjectName::MailMsgBody},
    {EngineType::MailMsgAttach, ObjectName::MailMsgAttach},
    {EngineType::StartUp, ObjectName::StartUp},
    {EngineType::Folder, ObjectName::Folder},
    {EngineType::Script, ObjectName::Script},
    {EngineType::URL, ObjectName::URL},
}};

// The size has to equal the number of rows. One too large would add a zeroed row at the end, and
// code 0 would then give an empty text instead of the fallback; the same goes for the other two
// tables.
constexpr std::array<std::pair<std::uint64_t, std::u16string_view>, 11> kSkipReasons{{
    {1, u"filesize restriction"},
    {2, u"filetype restriction"},
    {3, u"excluded by mask"},
    {4, u"timeout"},
    {5, u"no permission"},
    {6, u"not found"},
    {7, u"skipped"},
    {8, u"buddy"},
    {9, u"locked"},
    {10, u"already scanned"},
    {12, u"engine unavailable"},
}};

// The engine's own processing errors, then its object layer's failures.
constexpr std::array<std::pair<std::int64_t, std::u16string_view>, 27> kProcessingErrors{{
    {1, u"none"},
    {2, u"noncurable"},
    {3, u"locked"},
    {4, u"reponly"},
    {5, u"no permission"},
    {6, u"cancelled"},
    {7, u"write protect"},
    {8, u"task stopped"},
    {9, u"postponed"},
    {10, u"nonoverwritable"},
    {12, u"copy failed"},
    {13, u"write error"},
    {14, u"out of space"},
    {15, u"read error"},
    {16, u"device not ready"},
    {17, u"object not found"},
    {18, u"write not supported"},
    {19, u"cannot backup"},
    {20, u"system critical object"},
    {21, u"already processed"},
    {22, u"exception"},
    {23, u"stack overflow"},
    {24, u"scan error"},
    {25, u"engine unavailable"},
    {qel::engine::eWriteError, u"write error"},
    {qel::engine::eReadError, u"read error"},
    {qel::engine::eProcessingException, u"exception"},
}};

// The first row with the key wins, so in kProcessingErrors a numbered row would hide an engine
// constant of equal value placed after it. Value is deduced from the fallback, which is why
// callers wrap their literal in a u16string_view: a bare literal would make Value a pointer, and
// the rows' views do not convert to that.
template <class Table, class Key, class Value>
Value Find(const Table& table, Key key, Value fallback) noexcept {
    for (const auto& [rowKey, value] : table) {
        if (rowKey == key) {
            return value;
        }
    }
    return fallback;
}

ozu::types::string16_t Text(std::u16string_view text) {
    return ozu::types::string16_t(text.data(), text.size());
}

}  // namespace

types::ObjectName::Type ToObjectNameType(std::uint32_t engineType) noexcept {
    return Find(kObjectNameTypes, engineType, ObjectName::File);
}

ozu::types::string16_t SkipReasonToText(std::uint64_t code) {
    return Text(Find(kSkipReasons, code, std::u16string_view(u"unknown reason")));
}

ozu::types::string16_t ProcessingErrorToText(ozu::ITracer* tracer, std::int64_t code) {
    OZU_TRACE(tracer, ozu::eTracePrint, "processing error code: " << code);
    return Text(Find(kProcessingErrors, code, std::u16string_view(u"unexpected")));
}

ozu::types::string16_t GetNotProcessedReason(ozu::ITracer* tracer, const ozu::types::string16_t& text,
                                             std::uint64_t code, const std::string& path) {
    OZU_TRACE(tracer, ozu::eTracePrint, "not processed reason: " << code);
    // The kind is asked first: an empty file that comes with code 4 gives "filesize restriction"
    // and not "timeout".
    switch (tools::GetObjectKindRestriction(tracer, path)) {
        case tools::ObjectKindRestriction::PseudoFileSystem:
        case tools::ObjectKindRestriction::BlockDevice:
        case tools::ObjectKindRestriction::OtherSpecialFile:
            return Text(u"filetype restriction");
        case tools::ObjectKindRestriction::EmptyFile:
            return Text(u"filesize restriction");
        case tools::ObjectKindRestriction::None:
            break;
    }
    // Only an object of an unrestricted kind gets here. The text "out of memory" then stands
    // whatever the code is, while an empty text with code 6 gives "not found".
    return text.empty() ? SkipReasonToText(code) : text;
}

}  // namespace qel
