/*
 * Maps a task type name to a function that builds that type's default settings record. The lookup
 * walks a table generated from task_types.def, and the matching row calls MakeDefaults, which uses
 * the DefaultRecord specialization for the record or, without one, the primary template. The task
 * name travels along the whole way because some records depend on it.
 */
#include "qel_common/tools/task_defaults/task_defaults.h"
#include "install/install_paths.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/task_settings_records.h"

namespace qel::tools {
namespace {

using ozu::types::string16_t;
using namespace qel::settings;

// The file integrity task watches the product's own files.
constexpr auto kProductFiles = install::Join(install::kProductDir, "/");

ScanArea Area(const char16_t* name, const char* path) {
    ScanArea area;
    area.name = name;
    area.path = path;
    return area;
}

// The default record of each type; most are the records' own defaults.
template <class T>
T DefaultRecord(const string16_t&) {
    return T{};
}

// A single default-constructed area keeps the scan scope from being empty; the area's own member
// defaults decide what it covers.
template <>
OASSettings DefaultRecord<OASSettings>(const string16_t&) {
    OASSettings settings;
    settings.scope.scanScope.areas.push_back(ScanArea{});
    return settings;
}

// The task name is matched exactly, and a name that matches no branch keeps the record's own
// priority and scan switches.
template <>
ODSSettings DefaultRecord<ODSSettings>(const string16_t& taskName) {
    ODSSettings settings;
    settings.scope.areas.push_back(ScanArea{});
    settings.deviceNameMasks.push_back(ozu::types::string8_t("/**"));
    if (taskName == u"Scan_File") {
        settings.scanPriority = qel::types::ScanPriority::High;
    } else if (taskName == u"Scan_My_Computer" || taskName == u"Critical_Areas_Scan") {
        // Of the two tasks here only Scan_My_Computer scans files; Critical_Areas_Scan gets
        // scanFiles false but the same three switches below.
        settings.scanFiles = taskName == u"Scan_My_Computer";
        settings.scanBootSectors = true;
        settings.scanComputerMemory = true;
        settings.scanStartupObjects = true;
    }
    return settings;
}

template <>
FIMSettings DefaultRecord<FIMSettings>(const string16_t&) {
    FIMSettings settings;
    settings.scope.areas.push_back(Area(u"Orvanel internal objects", kProductFiles));
    // Every new task keeps a baseline of its own.
    const std::string id = boost::uuids::to_string(boost::uuids::random_generator()());
    // The text of a UUID is plain ASCII, so widening each char to one char16_t yields valid
    // UTF-16.
    settings.identifier = string16_t(std::u16string_view(std::u16string(id.begin(), id.end())));
    return settings;
}

template <>
OnDemandFIMSettings DefaultRecord<OnDemandFIMSettings>(const string16_t& taskName) {
    OnDemandFIMSettings settings;
    // This record therefore also gets the product files area and a fresh identifier. The
    // FIMSettings specialization has to stay declared above this use, or the program is
    // ill-formed.
    settings.fim = DefaultRecord<FIMSettings>(taskName);
    return settings;
}

template <>
EncryptionGuardHostBlockerSettings DefaultRecord<EncryptionGuardHostBlockerSettings>(const string16_t&) {
    EncryptionGuardHostBlockerSettings settings;
    settings.scope.areas.push_back(Area(u"All shared folders", "AllShared"));
    return settings;
}

template <>
ContainerScanSettings DefaultRecord<ContainerScanSettings>(const string16_t& taskName) {
    ContainerScanSettings settings;
    if (taskName == u"Custom_Container_Scan") {
        settings.scanPriority = qel::types::ScanPriority::High;
    }
    return settings;
}

struct TypeDefaults {
    std::u16string_view type;
    ozu::any_struct_t (*make)(ozu::IServiceLocator* locator, const string16_t& taskName);
};

// Gives each record type the same signature, so the table can hold plain function pointers.
template <class T>
ozu::any_struct_t MakeDefaults(ozu::IServiceLocator* locator, const string16_t& taskName) {
    return MakeAnyStruct(locator, DefaultRecord<T>(taskName));
}

// A new row in task_types.def becomes an entry here by itself; it needs a specialization above
// only when the record's own defaults do not fit.
constexpr TypeDefaults kDefaults[] = {
#define QEL_TASK_TYPE(name, Record, ...) {name, &MakeDefaults<settings::Record>},
#include "qel_common/types/task_types.def"
#undef QEL_TASK_TYPE
};

}  // namespace

result_t MakeDefaultTaskSettings(ozu::IServiceLocator* locator, const string16_t& taskName,
                                 const string16_t& taskType, ozu::any_struct_t& settings) {
    const std::u16string_view wanted = taskType.view();
    const auto found = std::find_if(std::begin(kDefaults), std::end(kDefaults),
                                    [&](const TypeDefaults& defaults) { return defaults.type == wanted; });
    if (found == std::end(kDefaults)) {
        return ozu::eNotSupported;
    }
    // The maker finishes before the assignment, so an exception from it leaves the caller's old
    // settings in place.
    settings = found->make(locator, taskName);
    return ozu::sOk;
}

}  // namespace qel::tools
