/*
 * Gathers a record about the installation and hands it to the cloud-network client's statistics
 * interfaces, on a timer that each run arms anew. The sender owns the timer's action and the job;
 * the job does the work: Run calls SendStatistics, which fills the record in Collect and passes it
 * to HandToSink. Attach must come before the timer is first set, and Stop before it is cancelled.
 * The stop flag and the cached container answer are atomic, as threads may share them.
 */
#include "product_bl/ixa/ixa_lin_statistics_sender.h"

#include <sys/stat.h>

#include <ctime>
#include <utility>

#include "install/install_paths.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/object/runnable.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "product_bl/tools/maintenance_tools.h"
#include "qel_common/app_info/app_info.h"
#include "qel_common/ixa/ixa_client.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/tools/product_paths/install_state.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kTimerCheck[] = "m_timer->Set(m_sender, m_initialTimeout)";

using ixa::stat::ComponentInfo;
using ixa::stat::ProductComponentsInfo;

constexpr std::uint32_t kRealAppId = 2337;
// Statuses for the entries that do not come from the application information. The value 1 is also
// what ComponentStatus gives a running component of availability 1.
constexpr std::uint32_t kStatusPresent = 1;
constexpr std::uint32_t kStatusAbsent = 5;

// One tick before 1601-01-01 00:00:00 UTC, in ticks since 1970: what an unknown install date breaks
// down to.
constexpr int64_t kUnknownInstallDate = -ozu::datetime::kPosixEpochTicks - 1;

// The protection components of the record, in its order, with their entries of the application
// information.
struct ReportedComponent {
    const char* name;
    // The index into AppInfo::components at which Collect reads the running flag and the
    // availability.
    AppInfo::Component entry;
};
constexpr ReportedComponent kReportedComponents[] = {
    {"File_Threat_Protection", AppInfo::FileMonitoring},
    {"Web_Threat_Protection", AppInfo::WebThreatProtection},
    {"System_Integrity_Monitoring", AppInfo::IntegrityMonitoring},
    {"Firewall_Management", AppInfo::Firewall},
    {"Encryption_Guard", AppInfo::EncryptionGuard},
    {"Device_Control", AppInfo::DeviceControl},
    {"Network_Threat_Protection", AppInfo::NetworkThreatProtection},
    {"Removable_Drives_Scan", AppInfo::RemovableDrivesScan},
    {"Behavior_Detection", AppInfo::SystemWatcher},
    {"Application_Control", AppInfo::AppControl},
};

// "0x" and the record's structure id in lower-case hexadecimal.
ozu::types::string16_t StatisticsId() {
    constexpr char kDigits[] = "0123456789abcdef";
    std::uint32_t id = ozu::meta::Described<ProductComponentsInfo>::kId;
    // A 32-bit id has at most eight hexadecimal digits, so the buffer cannot overflow.
    char16_t reversed[8];
    int count = 0;
    // Digits come out lowest first and are read back in reverse: 0x1A3 is stored as 3, a, 1 and
    // gives "0x1a3", without leading zeros. Testing after the first digit makes an id of 0 give
    // "0x0" and not a bare "0x".
    do {
        reversed[count++] = static_cast<char16_t>(kDigits[id & 0xF]);
        id >>= 4;
    } while (id != 0);
    ozu::types::string16_t text = u"0x";
    while (count > 0) {
        text += reversed[--count];
    }
    return text;
}

// For interfaces whose absence the caller handles itself: a failed lookup is not traced and shows
// as an empty pointer.
template <class I>
ozu::objptr_t<I> Find(ozu::IServiceLocator* locator) {
    ozu::objptr_t<I> found;
    (void)ozu::GetInterface(locator, found.Ref());
    return found;
}

// The record to the collector and on to the submitter; what they answer is theirs.
void HandToSink(ozu::IServiceLocator* sl, ProductComponentsInfo& record) {
    const ozu::anydescrptr_t described{&record, &ozu::meta::MetaInfoOf<ProductComponentsInfo>()};
    // The submitter is sought first, so that no collector receives a record that nobody would then
    // submit.
    const ozu::objptr_t<ixa::IStatisticsSubmitter> submitter = Find<ixa::IStatisticsSubmitter>(sl);
    if (!submitter) {
        return;
    }
    const ozu::types::string16_t id = StatisticsId();
    // The basic collector is asked only when the fuller one is not found, not when that one
    // refuses the record. A failed Put ends the hand-over before Submit.
    if (const auto collector = Find<ixa::IStatisticsCollector>(sl)) {
        if (OZU_FAILED(collector->Put(described, id))) {
            return;
        }
    } else if (const auto basic = Find<ixa::IStatisticsCollectorBasic>(sl)) {
        if (OZU_FAILED(basic->Put(described))) {
            return;
        }
    } else {
        return;
    }
    (void)submitter->Submit(id);
}

}  // namespace

IxaStatisticsSources IxaStatisticsSources::Product() {
    return {.readInstallDate = [](int64_t& ticks) { return tools::ReadInstallDate(ticks); },
            .guiProgram = install::kGuiExecutable.c_str(),
            .insideContainer =
                [] {
                    // A function-local static is initialised once even when several threads arrive
                    // together, so later callers get the first answer without another check.
                    static const bool inside = tools::IsInsideContainer();
                    return inside;
                }};
}

// The running flag matters only for availability 1: running gives 1, stopped gives 3. Availability
// 4 gives 6 whether running or not, and a value without a case, such as 2, gives 0.
std::uint32_t ComponentStatus(bool running, std::uint32_t availability) {
    switch (availability) {
        case 1:
            return running ? 1 : 3;
        case 4:
            return 6;
        case 5:
        case 6:
        case 7:
        case 8:
            return 4;
        case 9:
        case 10:
            return 7;
        default:
            return 0;
    }
}

// "en" packs as 5 + (14 << 5) = 453, and "en-US" gives the same because the hyphen ends the loop.
// Three letters fill 15 bits, so the result fits its type; an empty language gives 0.
std::uint16_t PackLocalization(const ozu::types::string8_t& language) {
    std::uint16_t packed = 0;
    for (std::size_t i = 0; i < 3 && i < language.size(); ++i) {
        char letter = language[i];
        if (letter >= 'A' && letter <= 'Z') {
            letter = static_cast<char>(letter - 'A' + 'a');
        }
        if (letter < 'a' || letter > 'z') {
            break;
        }
        // Letters count from 1, so that zero bits mean no letter: "a" gives 1 and "aa" gives 33.
        packed = static_cast<std::uint16_t>(packed | ((letter - 'a' + 1) << (5 * i)));
    }
    return packed;
}

IxaLinStatisticsJob::IxaLinStatisticsJob(ozu::IServiceLocator* locator, ozu::ITracer* tracer,
                                         IxaStatisticsSources sources)
    : m_locator(locator), m_tracer(tracer), m_sources(std::move(sources)) {}

// Must be called before the action can run, since Run uses both pointers untested. The action
// stays a plain pointer because it holds a reference to this job; an owning pointer back would
// form a cycle that keeps both alive.
void IxaLinStatisticsJob::Attach(ozu::ITimer* timer, ozu::IRunnable* action) {
    m_timer = timer;
    m_action = action;
}

void IxaLinStatisticsJob::Run() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    (void)SendStatistics();
    // Tested after the send, because the sender may be released while the record is being
    // collected. The result of the send plays no part: a failed run also waits the full period for
    // the next.
    if (m_stopped) {
        return;
    }
    if (OZU_FAILED(m_timer->Set(m_action, IxaLinStatisticsSender::kPeriodMs))) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceDebug, "Cannot start a timer");
    }
}

result_t IxaLinStatisticsJob::SendStatistics() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    try {
        ProductComponentsInfo record;
        const result_t result = Collect(record);
        // Compared with sOk and not tested for failure, because sFalse, the answer for an unwanted
        // record, must also keep the unfilled record from the sink.
        if (result != ozu::sOk) {
            return result;
        }
        HandToSink(m_locator.get(), record);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), nullptr);
    }
}

// Caches the answer in one atomic: -1 is unasked, 0 no, 1 yes. Two threads that both meet -1 may
// both ask, and each stores its answer.
bool IxaLinStatisticsJob::InsideContainer() {
    int inside = m_insideContainer.load();
    if (inside < 0) {
        inside = m_sources.insideContainer() ? 1 : 0;
        m_insideContainer = inside;
    }
    return inside == 1;
}

// The gate, the startup data and the application information are required, and lacking one ends
// the collection. The install date and the switch are optional. An early return can leave the
// record half filled, so the caller uses it only after sOk.
result_t IxaLinStatisticsJob::Collect(ProductComponentsInfo& record) {
    ozu::ITracer* tracer = m_tracer.get();
    ozu::IServiceLocator* sl = m_locator.get();
    ixa::stat::ProductInfo& info = record.base;

    // The gate comes first, so a refusal costs no further reading. A missing gate counts as a
    // refusal.
    const ozu::objptr_t<ixa::IStatisticsGate> gate = Find<ixa::IStatisticsGate>(sl);
    if (!gate || gate->IsStatisticsAllowed(StatisticsId()) != ozu::sOk) {
        OZU_TRACE(tracer, ozu::eTraceDebug, "No need to send ixa stat");
        return ozu::sFalse;
    }

    // The preset survives a failed read, and the record then carries 1600-12-31 as its date.
    int64_t installDate = kUnknownInstallDate;
    if (OZU_FAILED(m_sources.readInstallDate(installDate))) {
        OZU_TRACE(tracer, ozu::eTraceWarning, "Cannot get product install date");
    }
    tm fields{};
    ozu::datetime::ToBrokenDownTime(installDate, &fields);
    // The broken-down year counts from 1900 and the month from 0: March 2024 arrives as 124 and 2.
    info.ProdInstYear = static_cast<std::uint16_t>(fields.tm_year + 1900);
    info.ProdInstMonth = static_cast<std::uint16_t>(fields.tm_mon + 1);
    info.ProdInstDay = static_cast<std::uint16_t>(fields.tm_mday);

    ozu::objptr_t<IStartupDataProvider> startupDataProvider;
    result_t result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(sl, startupDataProvider.Ref()),
                                             "Cannot get IStartupDataProvider interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    const loader::StartupData& startupData = startupDataProvider->GetStartupData();
    info.ProdLocalization = PackLocalization(startupData.language);
    for (const std::uint8_t byte : startupData.machineId.bytes) {
        info.MachineId.push_back(byte);
    }

    // Without the switch, UseIxa keeps the value the record was made with.
    if (const auto ixaSwitch = Find<IQelIxaSwitch>(sl)) {
        info.UseIxa = ixaSwitch->IsIxaInUse() == ozu::sOk;
    } else {
        OZU_TRACE(tracer, ozu::eTraceDebug, "IxaSwitch is not found, assume IXA is disabled");
    }
    info.RealAppId = kRealAppId;

    ozu::objptr_t<IAppInfoProvider> appInfoProvider;
    result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(sl, appInfoProvider.Ref()),
                                    "Cannot get AppInfoProvider");
    if (OZU_FAILED(result)) {
        return result;
    }
    AppInfo appInfo;
    result =
        OZU_TRACE_CHECK_RESULT(tracer, appInfoProvider->GetAppInfo(appInfo), "Cannot get application info");
    if (OZU_FAILED(result)) {
        return result;
    }

    struct stat gui {};
    // A link counts as present even when its target is gone. Any failure of the call, not just a
    // missing file, counts as absent.
    const bool guiPresent = ::lstat(m_sources.guiProgram.c_str(), &gui) == 0;
    const bool inside = InsideContainer();

    // Entries are appended in table order, and the three below follow them, so the record ends
    // with 13 entries.
    for (const ReportedComponent& component : kReportedComponents) {
        const AppInfo::ComponentState& state = appInfo.components[component.entry];
        record.componentsInfo.push_back(
            ComponentInfo{component.name, ComponentStatus(state.running, state.state)});
    }
    record.componentsInfo.push_back(ComponentInfo{"GUI", guiPresent ? kStatusPresent : kStatusAbsent});
    record.componentsInfo.push_back(
        ComponentInfo{"Container_Security_Service", inside ? kStatusPresent : kStatusAbsent});
    // This entry depends on no check and is reported as present in every record.
    record.componentsInfo.push_back(ComponentInfo{"Container_Scan", kStatusPresent});
    return ozu::sOk;
}

// m_job is declared before m_sender and so is ready when the action is bound to it. Nothing is
// armed until FinalConstruct.
IxaLinStatisticsSender::IxaLinStatisticsSender(ozu::IServiceLocator* locator, IxaStatisticsSources sources)
    : ObjectRootEx(locator),
      m_job(new ozu::Object<IxaLinStatisticsJob, ozu::SimpleObjectFactory>(locator, GetTracer(),
                                                                           std::move(sources)),
            false),
      m_sender(ozu::MakeRunnable(&IxaLinStatisticsJob::Run, m_job)) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

result_t IxaLinStatisticsSender::FinalConstruct() {
    ozu::ITracer* tracer = GetTracer();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    result_t result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(GetServiceLocator(), m_timer.Ref()),
                                             "Cannot acquire timer interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    // The job gets the timer and the action before the timer is set, because a run on the timer's
    // thread needs both to arm the next one.
    m_job->Attach(m_timer.get(), m_sender.get());
    result = m_timer->Set(m_sender.get(), m_initialTimeout);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, kTimerCheck, result, "Cannot start a timer");
        return result;
    }
    return ozu::sOk;
}

result_t IxaLinStatisticsSender::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Before the cancel, so that a run the cancel cannot stop arms no other.
    m_job->Stop();
    // The timer is empty when FinalConstruct could not find it. Resetting it here leaves the job's
    // own m_timer untouched, which a run still in progress may use.
    if (m_timer) {
        if (OZU_FAILED(m_timer->Cancel(m_sender.get()))) {
            OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot stop timer");
        }
        m_timer.reset();
    }
    return ozu::sOk;
}

}  // namespace qel
