/*
 * Translates the engine's numeric codes into the product's enumerations and answers whether a task
 * type runs on demand. The three conversions are pure functions with a fallback for unlisted
 * codes, so an unexpected code never becomes an error. Two of them name each pair in a switch,
 * while the reason conversion shifts two ranges arithmetically.
 */
#include "qel_common/tools/threat_values/threat_values.h"

#include "qel_common/tools/hex_text/hex_text.h"
#include "qel_common/types/task_types.h"

namespace qel::tools {

using types::DetectType;
using types::ObjectName;
using types::ObjectNotDisinfectedReason;

// Several codes share one result, so the mapping cannot be reversed: 0, 3 and 23 all give Malware.
// Code 6 is a known code that gives Other, whereas an unlisted one such as 8 gives LegacyDetect.
DetectType::Type ConvertDetectType(std::uint32_t threatType) noexcept {
    switch (threatType) {
        case 0:
        case 3:
        case 23:
        case 50:
        case 52:
        case 70:
        case 100:
            return DetectType::Malware;
        case 1:
        case 90:
            return DetectType::Virware;
        case 2:
            return DetectType::Trojware;
        case 4:
            return DetectType::Adware;
        case 5:
            return DetectType::Pornware;
        case 6:
            return DetectType::Other;
        case 7:
            return DetectType::SuspiciousPackedFiles;
        default:
            return DetectType::LegacyDetect;
    }
}

// Codes 1 to 10 become 0 to 9 and codes 12 to 21 become 10 to 19, so the results have no gap
// although 11 is skipped. The casts depend on the numeric values of the product's enumeration, so
// renumbering it changes the results without a compile error.
ObjectNotDisinfectedReason::Type ConvertNonCuredReason(std::uint32_t reason) noexcept {
    // The engine's codes run one (up to 10) or two (from 12) above the product's values.
    if (reason >= 1 && reason <= 10) {
        return static_cast<ObjectNotDisinfectedReason::Type>(reason - 1);
    }
    if (reason >= 12 && reason <= 21) {
        return static_cast<ObjectNotDisinfectedReason::Type>(reason - 2);
    }
    return ObjectNotDisinfectedReason::None;
}

ObjectName::Type ConvertObjectType(threats::ObjectType::Type type) noexcept {
    using Engine = threats::ObjectType;
    switch (type) {
        case Engine::LogicalDrive:
            return ObjectName::LogicalDrive;
        case Engine::PhysicalDisk:
            return ObjectName::PhysicalDisk;
        case Engine::SystemMemory:
            return ObjectName::SystemMemory;
        case Engine::MemoryProcess:
            return ObjectName::MemoryProcess;
        case Engine::MemoryModule:
            return ObjectName::MemoryModule;
        case Engine::MailMsgRef:
            return ObjectName::MailMsgRef;
        case Engine::MailMsgMime:
            return ObjectName::MailMsgMime;
        case Engine::MailMsgBody:
            return ObjectName::MailMsgBody;
        case Engine::MailMsgAttach:
            return ObjectName::MailMsgAttach;
        case Engine::StartUp:
            return ObjectName::StartUp;
        case Engine::Folder:
            return ObjectName::Folder;
        case Engine::Script:
            return ObjectName::Script;
        case Engine::URL:
            return ObjectName::URL;
        default:
            return ObjectName::File;
    }
}

// An unknown name has no traits and gives false, the same answer as a known type that does not run
// on demand.
bool IsOnDemandTaskType(const ozu::types::string16_t& taskType) {
    const types::TaskTraits* traits = types::FindTaskTraits(taskType.view());
    return traits != nullptr && traits->onDemand;
}

}  // namespace qel::tools
