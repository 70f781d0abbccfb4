#pragma once
// qel::loader::StartupData: the start-up configuration of a program (control socket, locale and
// language, watchdog link, connection mark, the values of vorn.ini), and the reader that fills it
// from vorn.ini. Filled once by main before any component runs; afterwards only read, from any thread.

#include <cstdint>
#include <string>

#include "install/install_paths.h"
#include "ozu/guid/guid.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "version/product_version.h"

namespace qel::loader {

struct StartupData {
    ozu::types::string8_t socketPath = install::kControlSocket.text;
    ozu::types::string8_t version = qel::version::kText;

    // General.Locale, then whatever main applies to the process.
    ozu::types::string8_t locale = "en_US.UTF-8";
    bool localeSet = false;
    // The letters before "_" of General.Locale ("zh" as "zh-hans").
    ozu::types::string8_t language = "en";
    // That language when the product has an interface in it, else "en".
    ozu::types::string8_t productLanguage = "en";

    ozu::types::string8_t packageType;  // General.PackageType
    bool useFanotify = false;           // General.UseFanotify
    bool startupTraces = false;         // General.StartupTraces
    ozu::guid_t machineId;              // General.MachineId; all zero when not configured

    bool watchdog = true;  // off with --disable-watchdog
    ozu::types::string8_t watchdogSocketPath = install::kWatchdogSocket.text;
    std::uint32_t pingInterval = 2000;  // Watchdog.PingInterval, milliseconds

    // Network.BypassMark: SO_MARK of every outgoing socket, which the product's firewall rules let
    // through. Not set in container mode (a container of the product's own runs the service).
    std::uint32_t bypassMark = 0x4B000000;
    bool containerMode = false;

    bool importSettings = false;  // --import-settings
};

// Takes the ini text of the file at path into data: true, or false with data untouched and the reason
// ("<path>, line <n>: <message>") when it is not ini text.
bool ParseStartupIni(const std::string& text, const char* path, StartupData& data, std::string& reason);

// Reads the ini file at path into data, never through a link. sOk when it was read; sFalse, with data
// untouched, when there is no such file; a failure, with data untouched, when it exists but cannot be
// read or parsed (the text of that failure goes to *reason when reason is not null).
result_t ReadStartupIni(const char* path, StartupData& data, std::string* reason = nullptr);

// The handed-out view of the process's start-up data; registered in the product service locator.
class IStartupDataProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xA26C8413);

    // Valid and unchanged for the life of the service.
    virtual const StartupData& GetStartupData() = 0;

protected:
    ~IStartupDataProvider() = default;
};

}  // namespace qel::loader

namespace qel {
using loader::IStartupDataProvider;
}
