#include "qel_common/settings_records/settings_records_meta_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <tuple>

#include "ozu/meta/describe.h"
#include "ozu/trace/recording_tracer.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/settings/app_control_settings.h"
#include "qel_common/settings/backup_settings.h"
#include "qel_common/settings/behavior_detection_settings.h"
#include "qel_common/settings/container_scan_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/device_control_settings.h"
#include "qel_common/settings/edr_agent_settings.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings/ids_settings.h"
#include "qel_common/settings/inventory_scan_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/settings/policy_settings.h"
#include "qel_common/settings/removable_drives_settings.h"
#include "qel_common/settings/rollback_settings.h"
#include "qel_common/settings/update_settings.h"
#include "qel_common/settings/web_settings.h"
#include "tests/qel_common/settings_tools/changed_records.h"

namespace qel::settings {
namespace {

using ozu::SerKind;
using ozu::SerObjDescriptor;
using ozu::SerOp;
using ozu::types::string16_t;
using ozu::types::string8_t;

// The layout every framework vector shares, whatever its element type.
struct VectorRecord {
    const uint8_t* begin;
    const uint8_t* end;
    const uint8_t* capacityEnd;
    ozu::abi_v1_allocator allocator;
};
static_assert(sizeof(VectorRecord) == sizeof(ozu::types::vector_t<uint8_t>));

template <class T>
std::string Number(const uint8_t* value) {
    T number;
    std::memcpy(&number, value, sizeof(T));
    return std::to_string(number);
}

std::string Scalar(SerKind kind, const uint8_t* value) {
    switch (kind) {
        case SerKind::Bool:
            return *value != 0 ? "1" : "0";
        case SerKind::UInt8:
            return Number<uint8_t>(value);
        case SerKind::UInt16:
            return Number<uint16_t>(value);
        case SerKind::UInt32:
            return Number<uint32_t>(value);
        case SerKind::UInt64:
            return Number<uint64_t>(value);
        case SerKind::Int32:
            return Number<int32_t>(value);
        case SerKind::String8:
            return std::string(reinterpret_cast<const string8_t*>(value)->view());
        case SerKind::String16: {
            std::string text;
            for (char16_t c : reinterpret_cast<const string16_t*>(value)->view()) {
                text += c < 0x80 ? static_cast<char>(c) : '?';
            }
            return text;
        }
        default:
            ADD_FAILURE() << "unexpected scalar kind " << static_cast<int>(kind);
            return "?";
    }
}

// One "name=value" line a scalar, walked through the value's own description: names dotted through
// nested structures, list items by index, an empty list as "[]", booleans as 0 and 1, enumerations as
// numbers.
void Dump(const SerObjDescriptor& description, const uint8_t* value, const std::string& name,
          std::string& out) {
    switch (description.Op()) {
        case SerOp::Sub:
            return Dump(description.Sub(), value, name, out);
        case SerOp::Fields: {
            ozu::SerObjFieldCursor cursor = description.Fields();
            ozu::SerObjField field;
            while (cursor.Next(field)) {
                const std::string fieldName(field.name);
                Dump(field.descriptor, value + field.offset,
                     name.empty() ? fieldName : name + "." + fieldName, out);
            }
            return;
        }
        case SerOp::Vector: {
            const auto& vector = *reinterpret_cast<const VectorRecord*>(value);
            const SerObjDescriptor element = description.Element();
            const size_t count = vector.begin == nullptr ? 0 : (vector.end - vector.begin) / element.size;
            if (count == 0) {
                out += name + "=[]\n";
            }
            for (size_t i = 0; i < count; ++i) {
                Dump(element, vector.begin + i * element.size, name + "." + std::to_string(i), out);
            }
            return;
        }
        case SerOp::Kind:
            out += name + "=" + Scalar(description.Kind(), value) + "\n";
            return;
        default:
            ADD_FAILURE() << name << ": unexpected description op " << static_cast<int>(description.Op());
    }
}

template <class T>
std::string Text(const T& value) {
    std::string out;
    Dump(ozu::meta::DescriptorOf<T>(), reinterpret_cast<const uint8_t*>(&value), "", out);
    return out;
}

// Every line of text with prefix and a dot in front of its name.
std::string Prefixed(const std::string& prefix, const std::string& text) {
    std::string out;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin) + 1;
        out += prefix + "." + text.substr(begin, end - begin);
        begin = end;
    }
    return out;
}

class SettingsRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::CreateRootLocator(m_root.Ref()), ozu::sOk);
        ozu::objptr_t<ozu::IAllocator> heap;
        ASSERT_EQ(platform::CreateHeapAllocator(heap.Ref()), ozu::sOk);
        ozu::objptr_t<ozu::IBinarySerializer> serializer;
        ASSERT_EQ(platform::CreateBinarySerializer(serializer.Ref()), ozu::sOk);
        ASSERT_EQ(m_root->Register(heap), ozu::sOk);
        ASSERT_EQ(m_root->Register(serializer), ozu::sOk);
        ASSERT_EQ(m_root->Register(ozu::objptr_t<ozu::ITracer>(&m_tracer)), ozu::sOk);
        ASSERT_EQ(platform::AddMetaInfoServices(*m_root), ozu::sOk);
        ASSERT_EQ(RegisterSettingsRecordsMetaInfo(m_root.get()), ozu::sOk);
    }
    void TearDown() override { m_root->Clear(); }

    ozu::RecordingTracer m_tracer;
    ozu::objptr_t<platform::RootLocator> m_root;
};

// One record kind: its structure id, the text of a default-constructed record, and a change that
// sets its fields and lists to other values (null for the empty record).
struct RecordCase {
    const char* kind;
    std::function<void(ozu::IServiceLocator*)> check;
};

template <class T>
RecordCase Row(const char* kind, ozu::types::serid_t id, std::string defaults, void (*change)(T&)) {
    return {kind, [=](ozu::IServiceLocator* locator) {
                const ozu::SerObjMetaInfo& meta = ozu::meta::MetaInfoOf<T>();
                EXPECT_EQ(meta.id, id);
                ozu::objptr_t<ozu::IMetaInfoLookup> lookup;
                ASSERT_EQ(ozu::GetInterface(locator, lookup.Ref()), ozu::sOk);
                const ozu::SerObjMetaInfo* registered = nullptr;
                EXPECT_EQ(lookup->FindMetaInfo(id, &registered), ozu::sOk);
                EXPECT_EQ(registered, &meta);

                EXPECT_EQ(Text(T{}), defaults);

                T changed;
                if (change != nullptr) {
                    change(changed);
                    EXPECT_NE(Text(changed), defaults);
                }
                {
                    ozu::types::blob_t blob;
                    ASSERT_EQ(qel::tools::AnyToBlob(locator, ozu::make_anydescrptr(locator, changed), blob),
                              ozu::sOk);
                    T read;
                    ASSERT_EQ(qel::tools::AnyFromBlob(locator, ozu::types::const_blob_range_t(blob),
                                                      ozu::make_anydescrptr(locator, read)),
                              ozu::sOk);
                    EXPECT_EQ(Text(read), Text(changed));
                }

                alignas(T) unsigned char raw[sizeof(T)];
                const SerObjDescriptor description = ozu::meta::DescriptorOf<T>();
                description.CopyObject(raw, &changed);
                EXPECT_EQ(Text(*std::launder(reinterpret_cast<T*>(raw))), Text(changed));
                description.DestroyObject(raw);
            }};
}

std::string DefaultRuleText(const std::string& list) {
    return Prefixed(list,
                    "0.User=\\Everyone\n0.Schedules.0.Enabled=1\n0.Schedules.0.ScheduleName=Default\n"
                    "0.Schedules.0.Access=1\n");
}

std::string PolicyDefaults() {
    return Prefixed("oasSettings", Text(OASSettings{})) + Prefixed("oafimSettings", Text(FIMSettings{})) +
           Prefixed("encryptionGuardHostBlockerSettings", Text(EncryptionGuardHostBlockerSettings{})) +
           Prefixed("firewallSettings", Text(FirewallSettings{})) +
           Prefixed("webAvSettings", Text(WebAvSettings{})) +
           Prefixed("deviceControlSettings", Text(DeviceControlSettings{})) +
           Prefixed("rdmSettings", Text(RdmSettings{})) + Prefixed("idsSettings", Text(IdsSettings{})) +
           Prefixed("appControlSettings", Text(AppControlSettings{})) +
           Prefixed("netSettings", Text(NetSettings{})) +
           "UseProxy=0\nProxyHost=\nProxyPort=0\nUseProxyAuthentication=0\nProxyUserName=\nProxyPassword=\n"
           "backupSettings.DaysToLive=90\nbackupSettings.BackupSizeLimit=0\nExcludedMountPoints=[]\n" +
           Prefixed("containerSettings", Text(ContainerSettings{})) + "MemScanExcludedProgramPaths=[]\n" +
           Prefixed("systemWatcherSettings", Text(SystemWatcherSettings{})) +
           Prefixed("moroEdrSettings", Text(MoroEdrSettings{}));
}

TEST_F(SettingsRecordsTest, RecordsHaveTheirIdsDefaultsAndDescriptions) {
    const RecordCase cases[] = {
        Row<NetSettings>("network", 0x6F9A4E43, "ExcludedDomains=[]\nNetworkPorts=[]\n",
                         &qel::testing::ChangeRecord),
        Row<ContainerSettings>(
            "container", 0x1352AE25,
            "NamespaceMonitoring=0\nUseDocker=0\nDockerSocket=/var/run/docker.sock\nUseCrio=0\n"
            "CrioConfigFilePath=/etc/crio/crio.conf\nUsePodman=0\n"
            "PodmanBinaryPath=/usr/bin/podman\nPodmanRootFolder=/var/lib/containers/storage\n"
            "UseRunc=0\nRuncBinaryPath=/usr/bin/runc\nRuncRootFolder=/run/runc\n",
            &qel::testing::ChangeRecord),
        Row<FirewallSettings>(
            "firewall", 0xE758C2E5,
            "DefaultIncomingAction=0\nDefaultIncomingPacketAction=0\nFlag1=1\nPacketRules=[]\n"
            "NetworkZonesTrusted.Address=[]\nNetworkZonesLocal.Address=[]\n"
            "NetworkZonesPublic.Address=[]\n",
            &qel::testing::ChangeRecord),
        Row<IdsSettings>(
            "IDS", 0xCD025D37,
            "Value1=1\nBlockAttackingHosts=1\nBlockDurationMinutes=60\nUseExcludeIPs=0\nExcludeIPs=[]\n",
            &qel::testing::ChangeRecord),
        Row<DeviceControlSettings>(
            "device control", 0x8EB69A29,
            "RulesAction=1\nHardDrive=2\nRemovableDrive=2\nPrinter=2\nFloppyDrive=2\nOpticalDrive=2\nModem="
            "2\n"
            "TapeDrive=2\nMultifuncDevice=2\nSmartCardReader=2\nPortableDevice=2\nWiFiAdapter="
            "2\nNetworkAdapter=2\n"
            "BluetoothDevice=2\nImagingDevice=2\nSerialPortDevice=2\nParallelPortDevice=2\nInputDevice=2\n"
            "SoundAdapter=2\nUSB=0\nFireWire=0\nList1=[]\n"
            "Schedules.0.Name=Default\nSchedules.0.DaysHours=All\nSchedules.0.Day1=16777215\n"
            "Schedules.0.Day2=16777215\nSchedules.0.Day3=16777215\nSchedules.0.Day4=16777215\n"
            "Schedules.0.Day5=16777215\nSchedules.0.Day6=16777215\nSchedules.0.Day7=16777215\n" +
                DefaultRuleText("HardDriveRules") + DefaultRuleText("RemovableDriveRules") +
                DefaultRuleText("FloppyDriveRules") + DefaultRuleText("OpticalDriveRules"),
            &qel::testing::ChangeRecord),
        Row<AppControlSettings>(
            "application control", 0x471C26B1,
            "AppControlMode=1\nAppControlRulesAction=1\nCategories=[]\nRules1=[]\nRules2=[]\n",
            &qel::testing::ChangeRecord),
        Row<UpdateSettings>(
            "update", 0x5395021B,
            "common.SourceType=0\ncommon.UseUXServersWhenUnavailable=1\ncommon.ConnectionTimeout=10\n"
            "common.CustomSources=[]\nAutoPatchDownload=0\nApplicationUpdateMode=1\n",
            &qel::testing::ChangeRecord),
        Row<BackupSettings>("backup", 0xA6D936E3,
                            "base.DaysToLive=90\nbase.BackupSizeLimit=0\n"
                            "BackupFolder=/var/opt/orvanel/vorn/common/objects-backup/\n",
                            &qel::testing::ChangeRecord),
        Row<BackupSettingsBase>("backup limits", 0xEBE55E20, "DaysToLive=90\nBackupSizeLimit=0\n",
                                &qel::testing::ChangeRecord),
        Row<WebAvSettings>(
            "web", 0x78BD784A,
            "TrustedAddresses=[]\nUseTrustedAddresses=1\nValue1=1\nCheckMalicious=1\nCheckPhishing=1\n"
            "UseHeuristicForPhishing=1\nCheckAdware=0\nCheckOther=0\n",
            &qel::testing::ChangeRecord),
        Row<RdmSettings>("removable drives", 0x24D7875B,
                         "ScanRemovableDrives=0\nScanOpticalDrives=0\nFlag1=0\n",
                         &qel::testing::ChangeRecord),
        Row<SystemWatcherSettings>("behaviour", 0x64C4501B, "TrustedPrograms=[]\nFlag1=0\nValue1=0\n",
                                   &qel::testing::ChangeRecord),
        Row<MoroEdrSettings>(
            "EDR agent", 0x42EC4CCD,
            "Servers.0.Address=\nServers.0.Port=443\nUseClientPinnedCertificate=0\n"
            "SynchronizationPeriod=5\nConnectionTimeout=10\nRequestTimeout=10\nEnableTelemetry=1\n"
            "MaximumDataTransferTime=30\nUseRequestCountLimits=1\n"
            "MaximumNumberOfEventsInHour=3000\nEventLimitExceededPercentage=15\n",
            &qel::testing::ChangeRecord),
        Row<InventoryScanSettings>(
            "inventory", 0xB4FFB093,
            "ScanBinaries=1\nScanScripts=1\nScanAllExecutable=1\nCreateGoldenImage=0\n"
            "scope.ScanScope.0.AreaDesc=All objects\nscope.ScanScope.0.UseScanArea=1\n"
            "scope.ScanScope.0.Path=/usr/bin\nscope.ScanScope.0.AreaMask.0=*\n"
            "scope.ScanScope.0.AreaFlags=0\nscope.ExcludedFromScanScope=[]\nValue1=2\n",
            &qel::testing::ChangeRecord),
        Row<ContainerScanSettings>(
            "container scan", 0xBF1EF25D,
            "scan.ScanArchived=1\nscan.ScanSfxArchived=1\nscan.ScanMailBases=0\nscan.ScanPlainMail=0\n"
            "scan.TimeLimit=0\nscan.SizeLimit=0\nscan.FirstAction=2\nscan.SecondAction=3\n"
            "scan.ReportCleanObjects=0\nscan.ReportPackedObjects=0\nscan.ReportUnprocessedObjects=0\n"
            "scan.UseIChecker=1\nscan.ObjectsScanMode=1\nscan.UseExcludeMasks=0\nscan.ExcludeMasks=[]\n"
            "scan.UseExcludeThreats=0\nscan.ExcludeThreats=[]\nscan.UseAnalyzer=1\nscan.HeuristicLevel=3\n"
            "ScanPriority=2\nScanContainers=1\nContainerMask=*\nScanImages=1\nImageMask=*\nDeepScan=0\n"
            "ContainerScanAction=2\nImageAction=0\n",
            &qel::testing::ChangeRecord),
        Row<RollbackSettings>("rollback", 0xDCD9ABA2, "", nullptr),
        Row<QelPolicySettings>("policy bundle", 0xA03A0917, PolicyDefaults(), &qel::testing::ChangeRecord),
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.kind);
        c.check(m_root.get());
    }
}

}  // namespace
}  // namespace qel::settings
