/*
 * Builds a short JSON status report from several requests to the service and stores it at a path
 * chosen beforehand. Exec drives the work: it tests the path, collects the application record, the
 * state of the protection task and two scan dates, then fills a property tree, adds the threats
 * and hands the tree to WriteReport. Both scan dates come from event queries that share one filter
 * builder and differ only in their task types. The path must be set before Exec, which Create sees
 * to; it is the only state the class itself adds.
 */
#include "remote_actions/status/oms_info.h"

#include <ctime>
#include <filesystem>
#include <sstream>
#include <utility>

#include <boost/property_tree/json_parser.hpp>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"
#include "control/printers/result_printers.h"
#include "control/routines/output_file.h"
#include "localization/tr_format.h"
#include "localization/translator.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/text/convert.h"
#include "qel_common/app_info/app_info.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/threats/threats_manager.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/tools/fs_process/fs_process.h"
#include "qel_common/types/enum_names.h"
#include "qel_utils/export/qel_utils/date_to_string_and_viceversa.h"

namespace qel::remote_actions {
namespace {

using boost::property_tree::ptree;

// Shared by the UTC dates of the databases and the local dates of the scans, so only the suffix "
// (UTC)" tells the two kinds apart in the report.
constexpr char kDateFormat[] = "%Y-%m-%d %H:%M:%S";
constexpr char kNever[] = "Never";
constexpr char16_t kRealTimeProtectionTask[] = u"File_Threat_Protection";
// A new report is its owner's alone, as the tool's exports are: it lists what the service shows
// administrators only. A replaced report keeps the permissions it had.

// The service takes the connection's own credentials.
const ozu::optional_t<UserCred> kNoCredentials;

// The UTC date of a framework time, labelled as such.
std::string UtcDateText(ozu::datetime_t time) {
    // The framework counts from another epoch, so the Posix epoch is subtracted first: a time
    // equal to kPosixEpochTicks becomes 0, the start of 1970.
    tm utc{};
    ozu::datetime::ToBrokenDownTime(time - ozu::datetime::kPosixEpochTicks, &utc);
    return ozu::datetime::FormatTime(&utc, kDateFormat) + " (UTC)";
}

// Conditions compare for equality and carry their value as text, numbers included. The level sets
// the nesting: conditions of level 1 form a group inside those of level 0.
QueryRecord Condition(const char16_t* column, const ozu::types::string16_t& value, std::uint64_t level,
                      const char16_t* logicOp) {
    QueryRecord record;
    record.column = column;
    record.op = u"=";
    record.value = ozu::types::variant_t::Make<ozu::types::VariantType::String16>(value);
    record.level = level;
    record.logicOp = logicOp;
    return record;
}

// The newest event that the product recorded when a task of one of the types stopped. A condition's
// connector joins it to the one before, so the task types make one group: ... AND (T1 OR T2 ...).
QueryFilter LastStopFilter(const std::vector<ozu::types::string16_t>& taskTypes) {
    // For ODS and BootScan the filter reads: EventType = a AND TaskState = b AND Initiator = c AND
    // (TaskType = ODS OR TaskType = BootScan). Sorting by date downwards with a limit of 1 leaves
    // just the newest match. An empty list adds no type condition, so a stop of any task would
    // match.
    QueryFilter filter;
    filter.limit = 1;
    filter.offset = 0;
    filter.lastCount = 0;
    filter.orderBy = u"Date Desc";
    auto number = [](auto value) {
        return ozu::types::string16_t(ozu::text::MultibyteToUtf16(std::to_string(value).c_str()));
    };
    filter.conditions.push_back(
        Condition(u"EventType", number(types::EventName::TaskStateChanged), 0, u"AND"));
    filter.conditions.push_back(Condition(u"TaskState", number(types::TaskState::Stopped), 0, u"AND"));
    filter.conditions.push_back(Condition(u"Initiator", number(types::Initiator::Product), 0, u"AND"));
    for (size_t i = 0; i < taskTypes.size(); ++i) {
        // The first type must join with AND, since its connector ties the whole group to the
        // conditions before it; an OR there would let the type match without them.
        filter.conditions.push_back(Condition(u"TaskType", taskTypes[i], 1, i == 0 ? u"AND" : u"OR"));
    }
    return filter;
}

}  // namespace

ozu::objptr_t<IAction> OmsInfo::Create(ozu::IServiceLocator* locator, const std::string& path) {
    auto command = control::CreateAction<OmsInfo>(locator);
    command->SetOutputFile(path);
    return command;
}

void OmsInfo::SetOutputFile(const std::string& path) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_outputFile = path;
}

CommandResult OmsInfo::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    std::error_code error;
    // The error_code overload keeps a failed lookup from throwing. A missing file, or one whose
    // status cannot be read, does not count as existing and passes on to the write, which reports
    // its own failure. Links are followed, so a link to a regular file is accepted, while a
    // directory or a device is refused.
    const std::filesystem::file_status status = std::filesystem::status(m_outputFile, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw InvalidPathException(
            TrFormat(Msg::InvalidPath1, 0, tools::EscapeControlCharacters(m_outputFile)));
    }

    qel::AppInfo info;
    {
        // The inner scope releases the provider as soon as the record is filled, before the next
        // requests are made.
        ozu::objptr_t<IAppInfoProvider> provider;
        OZU_CHECK_RESULT(ozu::GetInterface(remote, provider.Ref()), "Cannot get AppInfoProvider");
        OZU_CHECK_RESULT(provider->GetAppInfo(info), "Cannot get application info");
    }
    // A time at or before the Posix epoch, zero included, means there is no update to show, so it
    // prints "Never" rather than a date in 1970.
    const std::string basesUpdated =
        info.basesUpdateTime > ozu::datetime::kPosixEpochTicks ? UtcDateText(info.basesUpdateTime) : kNever;

    core::TaskInfo protection;
    protection.taskState = types::TaskState::Unknown;
    {
        ozu::objptr_t<IQelTaskManager> tasks;
        OZU_CHECK_RESULT(ozu::GetInterface(remote, tasks.Ref()), "Cannot get TaskManager");
        // A task that cannot be asked about is reported in the state Unknown.
        if (OZU_FAILED(tasks->GetTaskInfo(kRealTimeProtectionTask, protection, kNoCredentials))) {
            // Set again because the failed call was given the record to fill and could have left
            // another state in it.
            protection.taskState = types::TaskState::Unknown;
        }
    }
    const std::string fullScan = GetLastOdsScanTime(remote);
    const std::string criticalAreasScan = GetLastCriticalAreanScanTime(remote);

    try {
        // A dot in a key separates levels, so "Product.Name" and "Product.Version" become two
        // members of one object "Product". Spaces and the slash in "AM/AV engine" stay part of the
        // key.
        ptree report;
        report.put("Product.Name", tr(info.name));
        report.put("Product.Version", std::string(info.version.data(), info.version.size()));
        // The databases are identified by their release date. Without loaded databases the field
        // is still present but empty, and the engine below shows "Not ready", as both depend on
        // basesLoaded.
        report.put("Signature.Version",
                   info.basesLoaded != 0 ? UtcDateText(info.basesReleaseTime) : std::string());
        report.put("Signature.Latest update date", basesUpdated);
        report.put("Status.Real time protection", types::ToString(protection.taskState));
        report.put("Status.AM/AV engine", std::string(info.basesLoaded != 0 ? "Ready" : "Not ready"));
        report.put("Status.Last critical areas scan date", criticalAreasScan);
        report.put("Status.Last full scan date", fullScan);
        // Still a request to the service, so it has to come before WriteReport for a failure here
        // to leave the old file in place.
        report.add_child("Threats", GetActuallThreatsList(remote));
        WriteReport(report);
    } catch (const boost::property_tree::ptree_error& e) {
        OZU_TRACE(GetTracer(), ozu::eTraceError,
                  "Cannot write JSON data to file " << m_outputFile << ": " << e.what());
        // The parser's own reason goes to the trace only; the user gets the same message as for a
        // file that cannot be written.
        throw InvalidPathException(
            TrFormat(Msg::CannotWriteToFile, 0, tools::EscapeControlCharacters(m_outputFile)));
    }
    return {};
}

void OmsInfo::WriteReport(const ptree& report) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // The JSON is formed in memory first, so a tree that cannot be serialized throws before the
    // output file is touched.
    std::ostringstream text;
    boost::property_tree::write_json(text, report, true);
    const std::string& json = text.str();
    WriteOutputFile(m_outputFile, json, Msg::CannotWriteToFile);
}

// Asks for at most one event and formats its date. No match is a normal result and gives "Never",
// whereas a failed query throws with the service's code, so the report cannot show "Never" for a
// database that could not be read.
std::string OmsInfo::GetLastScanTime(ozu::IServiceLocator* remote,
                                     const std::vector<ozu::types::string16_t>& taskTypes) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IEventStorer> storer;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, storer.Ref()), "Cannot get IEventStorer");
    ozu::types::vector_t<Event> events;
    const result_t result = storer->GetOwnEventsList(LastStopFilter(taskTypes), events, kNoCredentials);
    if (OZU_FAILED(result)) {
        throw ActionInvalidResultException(TranslationInnards::Tr(Msg::ThereIsProblemWithReadingEventsDb, 0),
                                           result);
    }
    return events.empty() ? kNever
                          : tools::LocalTimeToString(static_cast<std::time_t>(events[0].date), kDateFormat);
}

std::string OmsInfo::GetLastOdsScanTime(ozu::IServiceLocator* remote) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    return GetLastScanTime(remote, {u"ODS"});
}

std::string OmsInfo::GetLastCriticalAreanScanTime(ozu::IServiceLocator* remote) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // A stop of ODS counts here as well as for the full scan. If ODS stopped at 10:00 and BootScan
    // at 12:00, this gives 12:00 and GetLastOdsScanTime 10:00.
    return GetLastScanTime(remote, {u"ODS", u"BootScan", u"MemoryScan"});
}

// Copies the service's list in the order received. Each value is turned into text, as the tree
// stores strings, so dates and ids appear quoted in the JSON.
ptree OmsInfo::GetActuallThreatsList(ozu::IServiceLocator* remote) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ThreatsInfo threats;
    {
        ozu::objptr_t<IQelThreatsInfoProvider> provider;
        OZU_CHECK_RESULT(ozu::GetInterface(remote, provider.Ref()), "Cannot get IQelThreatsInfoProvider");
        OZU_CHECK_RESULT(provider->GetCurrentThreatsInfo(threats), "Cannot get info about threats");
    }
    ptree list;
    for (const ThreatsInfoEntry& threat : threats) {
        ptree entry;
        entry.put("Threat id", control::LocaleTextWithQuestionMarks(threat.threatId));
        entry.put("ComponentId", control::LocaleTextWithQuestionMarks(threat.componentId));
        entry.put("Date", control::LocalDateTimeText(static_cast<ozu::datetime_t>(threat.time)));
        entry.put("Type", control::LocaleTextWithQuestionMarks(threat.type));
        entry.put("Path", control::LocaleTextWithQuestionMarks(threat.path));
        entry.put("Action", control::LocaleTextWithQuestionMarks(threat.action));
        entry.put("State", control::LocaleTextWithQuestionMarks(threat.state));
        // Children with an empty key are what the JSON writer prints as array elements; a named
        // key would make an object. With no threats the tree stays empty and is written as ""
        // instead of [].
        list.push_back({"", std::move(entry)});
    }
    return list;
}

}  // namespace qel::remote_actions
