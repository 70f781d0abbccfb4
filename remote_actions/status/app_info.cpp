/*
 * Fetches one state record from the service and renders it as an aligned text report or as JSON,
 * with a result code drawn from the same record. Exec fills the record, AppInfoValues turns it
 * into one string per row, and TextReport or JsonReport prints those strings. The row number is
 * the link between them: labels, values and the row constants must keep the same order. Labels are
 * translated and measured once, then shared by all later reports.
 */
#include "remote_actions/status/app_info.h"

#include <json/json.h>

#include <array>
#include <ctime>
#include <string>
#include <system_error>

#include "control/command_interfaces/result_codes.h"
#include "control/create_action/create_action.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "localization/translator.h"
#include "ozu/exceptions/exceptions.h"

namespace qel::remote_actions {
namespace {

constexpr const char* kUpdateCommand = "vorn-control --update-application";

// The labels of the report's rows, in their order.
constexpr std::array<Msg, kAppInfoRowCount> kLabels = {
    Msg::AppInfoName,
    Msg::AppInfoVersion,
    Msg::AppInfoApplicationManagement,
    Msg::AppInfoBackupState,
    Msg::AppInfoBackupSpaceUsage,
    Msg::AppInfoScanMyComputer,
    Msg::AppInfoLastBasesReleaseDate,
    Msg::AppInfoAVBasesLoaded,
    Msg::AppInfoIXAState,
    Msg::FileMonitoringComponent,
    Msg::ContainerMonitoringComponent,
    Msg::IntegrityMonitoringComponent,
    Msg::FirewallComponent,
    Msg::EncryptionGuardComponent,
    Msg::WebThreatProtectionComponent,
    Msg::DeviceControlComponent,
    Msg::RemovableDrivesScanComponent,
    Msg::NetworkThreatProtectionComponent,
    Msg::SystemWatcherComponent,
    Msg::AppControlComponent,
    Msg::AppInfoUpdateState,
    Msg::ApplicationUnstable,
};
// Rows 9 to 19 are the eleven components, between the general rows and the update row. A label
// inserted before or among them shifts these constants, and kAppInfoRowCount must grow with it: a
// missing label would compile as a zero-valued Msg.
constexpr size_t kFirstComponentRow = 9;
constexpr size_t kUpdateRow = 20;
constexpr size_t kCrashRow = 21;

std::string Text(Msg id) {
    return TranslationInnards::Tr(id, 0);
}

std::string Narrow(const ozu::types::string8_t& text) {
    return std::string(text.data(), text.size());
}

// The labels in the interface language and the widest of them, measured once.
struct Labels {
    Labels() {
        for (size_t row = 0; row < kLabels.size(); ++row) {
            texts[row] = Text(kLabels[row]);
            // Padding counts the width that LabelWidth reports, not the string's size, because a
            // translated label can hold more bytes than it has columns.
            widths[row] = control::LabelWidth(texts[row]);
            width = std::max(width, widths[row]);
        }
    }
    std::array<std::string, kAppInfoRowCount> texts;
    std::array<size_t, kAppInfoRowCount> widths{};
    size_t width = 0;
};

const Labels& GetLabels() {
    // Built at the first call, and by one thread only even if several arrive together. The
    // translations of that moment stay for the life of the process.
    static const Labels labels;
    return labels;
}

std::string LocalPosixTimeText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    tm local{};
    // localtime_r writes into the caller's own buffer, so threads do not share a result. It
    // returns null when the time cannot be represented, for example when the year overflows.
    if (localtime_r(&time, &local) == nullptr) {
        throw std::system_error(errno, std::system_category(),
                                "System funcction '::localtime_r' ends with error. In " __FILE__);
    }
    return ozu::datetime::FormatTime(&local, "%Y-%m-%d %H:%M:%S");
}

std::string PolicyText(std::uint32_t state) {
    switch (state) {
        case 0:
            return Text(Msg::AppInfoPolicyNotApplied);
        case 1:
            return Text(Msg::AppInfoPolicyPMX);
        default:
            // An empty value for an unknown state leaves the label with nothing after it in the
            // text report and drops the row from the JSON one.
            return "";
    }
}

std::string StorageStateText(const qel::AppInfo& info) {
    // In mode 0 an empty storage is reported as empty and its deletion time is not read. Mode 1
    // gives the unlimited text whether or not anything is stored.
    switch (info.storageTtlMode) {
        case 0:
            return info.storageEmpty ? Text(Msg::AppInfoBackupIsEmpty)
                                     : TrFormat(Msg::AppInfoNextDeleteionDateInBackup1, 0,
                                                control::LocalDateTimeText(info.storageNextDeletionTime));
        case 1:
            return Text(Msg::AppInfoDaysToLiveInBackupUnlimited);
        default:
            return "";
    }
}

std::string StorageUsageText(const qel::AppInfo& info) {
    switch (info.storageSizeMode) {
        case 0:
            return info.storageEmpty
                       ? Text(Msg::AppInfoBackupIsEmpty)
                       : TrFormat(Msg::AppInfoBackupFillPercentage1, 0, info.storageFillPercent);
        case 1:
            return Text(Msg::AppInfoBackupSizeUnlimited);
        default:
            return "";
    }
}

std::string IxaText(std::uint32_t state) {
    switch (state) {
        case 0:
            return Text(Msg::Off);
        case 1:
            return Text(Msg::ExtendedIxa);
        case 2:
            return Text(Msg::BasicIxa);
        default:
            return Text(Msg::N_A);
    }
}

std::string ComponentText(const qel::AppInfo::ComponentState& component) {
    // The running flag counts only in state 1. States without a case, such as 0, 2 and 3, share
    // the unknown reason text.
    switch (component.state) {
        case 1:
            return TrFormat(Msg::ComponentIsEnabled, 0,
                            Text(component.running ? Msg::ComponentIsRunning : Msg::ComponentIsNotRunning));
        case 4:
            return Text(Msg::ComponentDisabledByBasesIssue);
        case 5:
            return Text(Msg::ComponentDisabledByInterceptorConfigureError);
        case 6:
            return Text(Msg::ComponentDisabledByInterceptorDriverError);
        case 7:
            return Text(Msg::ComponentDisabledByNetworkServicesError);
        case 8:
            return Text(Msg::ComponentDisabledByNetworkInterceptorError);
        case 9:
            return Text(Msg::ComponentDisabledByCertifiedProduct);
        case 10:
            return Text(Msg::ComponentDisabledByContainerEnvironment);
        default:
            return Text(Msg::ComponentDisabledByUnknownReason);
    }
}

std::string UpdateText(const qel::AppInfo& info) {
    switch (info.updateState) {
        case 1:
            return Text(Msg::AppInfoNoUpdatesAvailable);
        case 2:
            return TrFormat(Msg::AppInfoUpdateIsReadyToInstall2, 0, info.updateVersion, kUpdateCommand);
        case 3:
            // A needed reboot takes precedence over a restart, so the restart command is looked at
            // only when no reboot is due.
            if (info.rebootRequired) {
                return Text(Msg::AppInfoUpdateInstalledNeedReboot);
            }
            return info.restartCommand.empty()
                       ? Text(Msg::AppInfoUpdateInstalledNeedRestart)
                       : TrFormat(Msg::AppInfoUpdateInstalledNeedRestart2, 0, info.restartCommand);
        case 4:
            return TrFormat(
                info.rebootRequired ? Msg::AppInfoUpdateFailedNeedReboot1 : Msg::AppInfoUpdateFailed1, 0,
                info.updateVersion);
        case 5:
            return Text(Msg::AppInfoSslModuleUpdatedNeedRestart);
        case 6:
            return Text(Msg::AppInfoPatchCorrupted);
        default:
            return Text(Msg::N_A);
    }
}

std::string RowLine(size_t row, const std::string& value) {
    const Labels& labels = GetLabels();
    // Pads after the colon so that values line up. With a widest label of 20 columns, a label of
    // 12 gets 8 spaces and then the fixed one, so its value starts after 22 columns if the colon
    // takes one.
    return labels.texts[row] + Text(Msg::Colon) + std::string(labels.width - labels.widths[row], ' ') + " " +
           value + "\n";
}

std::string TextReport(const AppInfoRows& values, bool crashed) {
    std::string text;
    // Both bounds are inclusive: rows(0, 2) prints three lines.
    auto rows = [&](size_t first, size_t last) {
        for (size_t row = first; row <= last; ++row) {
            text += RowLine(row, values[row]);
        }
    };
    rows(0, 2);
    text += '\n';
    rows(3, 4);
    text += '\n';
    rows(5, 5);
    text += '\n';
    rows(6, 7);
    text += '\n';
    // From here a blank line follows each row, which also separates the last component from the
    // update row.
    for (size_t row = 8; row < kUpdateRow; ++row) {
        text += RowLine(row, values[row]) + "\n";
    }
    std::string update;
    // The widest label plus the colon and the space, the same offset that RowLine gives a value,
    // so the further lines of a multi-line update text start under its first.
    const std::string indent(GetLabels().width + 2, ' ');
    for (const char c : values[kUpdateRow]) {
        update += c;
        if (c == '\n') {
            update += indent;
        }
    }
    text += RowLine(kUpdateRow, update);
    // The crash row is left out unless there was a crash, as its value would be empty.
    if (crashed) {
        text += "\n" + RowLine(kCrashRow, values[kCrashRow]);
    }
    return text;
}

std::string JsonReport(const AppInfoRows& values) {
    Json::Value report(Json::objectValue);
    for (size_t row = 0; row < values.size(); ++row) {
        // Rows without a value get no key, so a reader of the JSON must accept missing members;
        // the crash row is one of them when no dump was made.
        if (!values[row].empty()) {
            // The keys are the translated labels, so they change with the interface language, and
            // two equal labels would overwrite each other. Json::Value sorts its members by key,
            // so the output does not follow the row order.
            report[GetLabels().texts[row]] = values[row];
        }
    }
    Json::StyledWriter writer;
    return writer.write(report);
}

}  // namespace

AppInfoRows AppInfoValues(const qel::AppInfo& info) {
    AppInfoRows values;
    values[0] = tr(info.name);
    values[1] = Narrow(info.version);
    values[2] = PolicyText(info.policyState);
    values[3] = StorageStateText(info);
    values[4] = StorageUsageText(info);
    // Zero stands for a scan that has never run and must not reach the formatter, which would
    // print it as a date in 1970 or the day before.
    values[5] = info.fullScanTime == 0 ? Text(Msg::NeverRun) : LocalPosixTimeText(info.fullScanTime);
    // The release time is used only when bases are loaded.
    values[6] = info.basesLoaded != 0 ? control::LocalDateTimeText(info.basesReleaseTime) : Text(Msg::N_A);
    values[7] = Text(info.basesLoaded != 0 ? Msg::Yes : Msg::No);
    values[8] = IxaText(info.ixaState);
    // Component 0 fills row 9 and component 10 fills row 19. The components of the record must
    // therefore stand in the order of their labels, and there must be at least eleven.
    for (size_t component = 0; component + kFirstComponentRow < kUpdateRow; ++component) {
        values[kFirstComponentRow + component] = ComponentText(info.components[component]);
    }
    values[kUpdateRow] = UpdateText(info);
    values[kCrashRow] = info.crashDumpGenerated ? Text(Msg::CoreDumpGenerated) : "";
    return values;
}

const std::string& AppInfoLabel(size_t row) {
    return GetLabels().texts[row];
}

result_t AppInfoResult(const qel::AppInfo& info) {
    // The order of the checks is the precedence, as only one code can be returned. With no bases
    // loaded and a reboot due, the result is kBasesNotLoaded; an installed update in state 3 that
    // needs a reboot gives kRebootRequired, not the restart code.
    if (info.basesLoaded == 0) {
        return control::kBasesNotLoaded;
    }
    if (info.rebootRequired) {
        return control::kRebootRequired;
    }
    if (info.updateState == 3 || info.updateState == 5) {
        return control::kApplicationRestartRequired;
    }
    return ozu::sOk;
}

ozu::objptr_t<IAction> AppInfo::Create(ozu::IServiceLocator* locator, bool json) {
    auto command = control::CreateAction<AppInfo>(locator);
    if (json) {
        command->SetJsonOutput();
    }
    return command;
}

CommandResult AppInfo::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    qel::AppInfo info;
    {
        // The inner scope lets go of the provider before the report is built, which needs only the
        // filled record.
        ozu::objptr_t<IAppInfoProvider> provider;
        OZU_CHECK_RESULT(ozu::GetInterface(remote, provider.Ref()), "Cannot get AppInfoProvider");
        OZU_CHECK_RESULT(provider->GetAppInfo(info), "Cannot get application info");
    }
    const AppInfoRows values = AppInfoValues(info);
    // TextReport is told of the crash separately, while JsonReport infers it from the row being
    // non-empty. The code is the same for both formats.
    return {m_json ? JsonReport(values) : TextReport(values, info.crashDumpGenerated), AppInfoResult(info)};
}

}  // namespace qel::remote_actions
