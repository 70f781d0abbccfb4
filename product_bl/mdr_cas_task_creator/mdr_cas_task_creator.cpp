/*
 * Turns status events into calls on the task manager. MdrCasTaskCreator ties a receiver to the
 * event bus for its own lifetime; the receiver picks the status out of each event and creates or
 * deletes one scheduled task. Both operations fetch the task manager anew and find the task by its
 * fixed name. Failures end in the trace and do not reach the bus.
 */
#include "product_bl/mdr_cas_task_creator/mdr_cas_task_creator.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/text/convert.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/schedule_text/start_time.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kTaskManagerCheck[] = "ozu::GetInterface(sl, tm.Ref())";

// The location that the failed checks of this component report.
constexpr char kSource[] = "product_bl/mdr_cas_task_creator";

// The only link between creation, the existence check and deletion. After a change of name, a task
// stored under the old one would be neither found nor deleted.
constexpr char16_t kTaskName[] = u"Mdr_Autostart_Scan";
constexpr char16_t kTaskType[] = u"ODS";
// The first run, 30 minutes from now, is repeated every 24 hours.
constexpr char16_t kRepeatPeriod[] = u";24";
// Framework time from POSIX ticks, plus the 30 minutes before the first run.
constexpr int64_t kFirstRunOffset =
    ozu::datetime::kPosixEpochTicks + 30 * 60 * ozu::datetime::kTicksPerSecond;

// The value of an MdrStatus field as an unsigned number: the unsigned integers as they are, texts by the
// decimal reading of lexical_cast (one sign, "-" wrapping around). Throws for any other type and for a
// text that does not read; an empty value gives nothing.
ozu::optional_t<std::uint64_t> VariantToU64(const ozu::types::variant_t& value) {
    using ozu::types::VariantType;
    switch (value.Type()) {
        case VariantType::Empty:
            return {};
        case VariantType::UInt32:
            return value.Get<VariantType::UInt32>();
        case VariantType::UInt64:
            return value.Get<VariantType::UInt64>();
        case VariantType::String8:
            // For example "7" gives 7 and "-1" gives 18446744073709551615, while "7 " or an empty
            // text throws bad_lexical_cast.
            return boost::lexical_cast<std::uint64_t>(std::string(value.Get<VariantType::String8>().c_str()));
        case VariantType::String16:
            return boost::lexical_cast<std::uint64_t>(
                ozu::text::Utf16ToUtf8<std::string>(value.Get<VariantType::String16>()));
        default:
            throw std::invalid_argument("Invalid type in VariantToU64");
    }
}

// The first field named MdrStatus decides, even when its value is empty; later ones are not looked
// at. Gives nothing when there is no such field, and lets the exceptions of VariantToU64 through.
ozu::optional_t<std::uint64_t> MdrStatusOf(const Event& event) {
    for (const AdditionalField& field : event.additionalFields) {
        if (field.name == types::AdditionalName::MdrStatus) {
            return VariantToU64(field.data);
        }
    }
    return {};
}

}  // namespace

// Works in ticks and adds the period as text. With now at 0 the offset adds 1800 seconds, so the
// first run is at 00:30 UTC on 1 January 1970, written as local time and followed by ";24".
ozu::types::string16_t MdrScanStartTime(int64_t now) {
    ozu::types::string16_t text = tools::FormatStartTime(now + kFirstRunOffset);
    text += kRepeatPeriod;
    return text;
}

MdrCasTaskCreatorImpl::MdrCasTaskCreatorImpl(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

result_t MdrCasTaskCreatorImpl::OnMessageReceive(const Event& event) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    if (event.type != types::EventName::MdrStatusChanged) {
        return ozu::sOk;
    }
    // Reading the status has its own try block, so that an unreadable value is dropped silently
    // while a failure to build the task, further down, is traced.
    ozu::optional_t<std::uint64_t> status;
    try {
        status = MdrStatusOf(event);
    } catch (...) {
        // A value that is no number asks for nothing.
        return ozu::sOk;
    }
    // No status field, or an empty one, leaves the task as it is.
    if (!status) {
        return ozu::sOk;
    }
    try {
        // A status other than these two changes nothing. The returned results can be dropped
        // because both methods trace their own failures.
        if (*status == types::MdrStatus::Active) {
            (void)CreateMdrCasTask();
        } else if (*status == types::MdrStatus::Inactive) {
            (void)DeleteMdrCasTask();
        }
    } catch (...) {
        // Building the task can throw (its settings, the clock, its start time, memory); the event bus
        // is answered all the same.
        (void)ozu::ManageException(GetTracer(), "Cannot handle the monitoring agent's status: ");
    }
    return ozu::sOk;
}

result_t MdrCasTaskCreatorImpl::GetReceiverName(ozu::types::string16_t& name) {
    name = u"MdrCasTaskCreator";
    return ozu::sOk;
}

result_t MdrCasTaskCreatorImpl::CreateMdrCasTask() {
    ozu::ITracer* tracer = GetTracer();
    ozu::IServiceLocator* sl = GetServiceLocator();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> tm;
    result_t result = OZU_TRACE_CHECK_RESULT_AT(tracer, kSource, 82, ozu::GetInterface(sl, tm.Ref()),
                                                "Cannot get IQelTaskManager interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    const ozu::types::string16_t name(kTaskName);
    {
        // Only the success of the lookup matters; what it fills in is discarded. Any failure
        // counts as "no such task" and leads on to creation. This check is what makes a repeated
        // Active event harmless to a task already there.
        core::TaskInfo existing;
        if (OZU_SUCCEEDED(tm->GetTaskInfo(name, existing, {}))) {
            OZU_TRACE(tracer, ozu::eTraceDebug,
                      ozu::text::Utf16ToUtf8<std::string>(name) << " already exists, skip");
            return ozu::sFalse;
        }
    }
    core::TaskInfo taskInfo;
    taskInfo.taskName = name;
    taskInfo.taskType = kTaskType;

    settings::ODSSettings scan;
    scan.scope.areas.push_back(settings::ScanArea());
    // The three other kinds of object are switched off explicitly, so the scan does not depend on
    // the defaults of ODSSettings for them.
    scan.scanFiles = false;
    scan.scanBootSectors = false;
    scan.scanComputerMemory = false;
    scan.scanStartupObjects = true;
    scan.scanPriority = types::ScanPriority::Idle;
    taskInfo.settings = tools::MakeAnyStruct(sl, scan);

    settings::TaskSchedule schedule;
    // The daily run is an hourly rule whose period, 24, stands at the end of startTime. Change the
    // rule type and kRepeatPeriod together.
    schedule.ruleType = settings::ScheduleRule::Hourly;
    // Can throw for a time that cannot be shown. That happens before the task manager is asked to
    // create anything, so no task without a schedule is left behind.
    schedule.startTime = MdrScanStartTime(ozu::datetime::GetSystemTime());
    schedule.randomInterval = 0;
    schedule.runMissedStartRules = false;

    result = OZU_TRACE_CHECK_RESULT_AT(tracer, kSource, 114, tm->CreateTaskWithSchedule(taskInfo, schedule),
                                       "Cannot create " << ozu::text::Utf16ToUtf8<std::string>(name));
    if (OZU_FAILED(result)) {
        return result;
    }
    return ozu::sOk;
}

result_t MdrCasTaskCreatorImpl::DeleteMdrCasTask() {
    ozu::ITracer* tracer = GetTracer();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> tm;
    const result_t result = ozu::GetInterface(GetServiceLocator(), tm.Ref());
    if (OZU_FAILED(result)) {
        // The expression is passed as a constant because the call above is spelled differently
        // from the one in CreateMdrCasTask, and both traces must name the same text.
        OZU_TRACE_FAILED_RESULT_AT(tracer, kSource, 126, kTaskManagerCheck, result,
                                   "Cannot get IQelTaskManager interface");
        return result;
    }
    // Deletes without looking first, so an Inactive event with no task to delete may end here too;
    // a failure is only a warning.
    if (OZU_FAILED(tm->DeleteTask(kTaskName, {}))) {
        OZU_TRACE(tracer, ozu::eTraceWarning, "Cannot delete Mdr_Autostart_Scan");
    }
    return ozu::sOk;
}

// Subscribing comes last, when m_receiver is already set, since events may then arrive on another
// thread. If any step throws, the destructor does not run, so a refused receiver is never
// unsubscribed.
MdrCasTaskCreator::MdrCasTaskCreator(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    ozu::ITracer* tracer = GetTracer();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = ozu::GetInterface(locator, m_subscription.Ref());
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(kSource, 23, result)
            << "Cannot get IEventsSubscription interface";
    }
    m_receiver = ozu::objptr_t<MdrCasTaskCreatorImpl>(
        new ozu::Object<MdrCasTaskCreatorImpl, ozu::SimpleObjectFactory>(locator), false);
    EventFilter filter;
    filter.AddEventType(types::EventName::MdrStatusChanged, true);
    result = m_subscription->Subscribe(m_receiver.get(), filter);
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(kSource, 32, result) << "Cannot subscribe";
    }
}

// Runs only after a complete construction, so there is a subscription to end. The receiver is
// unsubscribed in the body, before the members release it and the subscription.
MdrCasTaskCreator::~MdrCasTaskCreator() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    (void)m_subscription->Unsubscribe(m_receiver.get());
}

}  // namespace qel
