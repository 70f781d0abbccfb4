// The least client of the settings, policy and product information interfaces of the running service:
// it connects to the control socket as the program it was started as, makes the calls of one command
// and prints what came back, one "name=value" line each, results as 0x followed by eight hex digits.
//
//   settings_client get-app
//   settings_client set-app <initiator kind> <uid> <user name> <statement accepted 0|1> [name=value...]
//   settings_client set-app-watched <the arguments of set-app>
//                   set-app on a connection subscribed to the service's events first, then the state of
//                   the first IxaStateChanged that reaches it within five seconds
//   settings_client import <settings file>
//   settings_client policy
//   settings_client information
//
// Exit status 0 when the service answered, 2 when it could not be reached.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "ozu/text/convert.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings_tools/settings_text.h"
#include "remote/remote_interfaces/carried_interfaces.h"
#include "remote/remote_interfaces/event_interfaces.h"
#include "tests/support/control_client.h"

namespace {

void PrintMessages(const qel::ValidationMessages& messages) {
    for (const qel::TrMessage& message : messages) {
        std::printf("message=%u\n", static_cast<unsigned>(message.id));
    }
}

int GetApp(ozu::IServiceLocator* remote) {
    const auto handler = vorn_test::FetchOrExit<qel::IAppSettingsHandler>(remote);
    ozu::any_struct_t settings;
    const result_t result = handler->GetAppSettings(settings);
    vorn_test::PrintResult("result", result);
    if (OZU_SUCCEEDED(result)) {
        const auto& app = *ozu::anydescrptr_cast<qel::settings::AppSettings>(settings);
        std::printf("MaxEventsNumber=%u\n", app.maxEventsNumber);
        std::printf("ProxyServer=%s\n", ozu::text::Utf16ToUtf8<std::string>(app.proxyServer).c_str());
        std::printf("UseIXA=%u\n", static_cast<unsigned>(app.useIXA));
    }
    return 0;
}

// Keeps the cloud-network state of the IxaStateChanged events that the service sends, which arrive on
// the connection's thread, for the main thread to wait for.
class IxaStateReceiver : public ozu::object::Ifaces<qel::IRemoteEventsReceiver> {
public:
    result_t OnMessageReceive(const qel::Event& event) override {
        std::uint32_t state = 0;
        if (event.type == qel::types::EventName::IxaStateChanged &&
            OZU_SUCCEEDED(event.GetAdditionalData(qel::types::AdditionalName::IxaState, state))) {
            const std::lock_guard lock(m_mutex);
            if (!m_state) {
                m_state = state;
                m_arrived.notify_all();
            }
        }
        return ozu::sOk;
    }
    result_t GetReceiverName(ozu::types::string16_t& name) const override {
        name = u"settings_client";
        return ozu::sOk;
    }

    std::optional<std::uint32_t> WaitForState(std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, timeout, [this] { return m_state.has_value(); });
        return m_state;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::optional<std::uint32_t> m_state;
};

int SetApp(ozu::IServiceLocator* remote, int argc, char** argv) {
    if (argc < 6) {
        return 1;
    }
    qel::AppSettingsInitiator initiator;
    initiator.kind = static_cast<qel::types::Initiator::Type>(std::atoi(argv[2]));
    initiator.user =
        qel::UserInfo{static_cast<std::uint32_t>(std::atoi(argv[3])), ozu::text::NativeToUtf16(argv[4])};
    initiator.statementAccepted = std::strcmp(argv[5], "1") == 0;
    qel::settings::SettingsChangeList changes;
    changes.serId = ozu::meta::Described<qel::settings::AppSettings>::kId;
    for (int i = 6; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (equals == nullptr) {
            return 1;
        }
        changes.changes.push_back({ozu::types::string8_t(argv[i], equals - argv[i]), equals + 1});
    }
    const auto handler = vorn_test::FetchOrExit<qel::IAppSettingsHandler>(remote);
    qel::ValidationMessages messages;
    vorn_test::PrintResult("result", handler->SetAppSettings(changes, messages, initiator));
    PrintMessages(messages);
    return 0;
}

int SetAppWatched(ozu::IServiceLocator* remote, int argc, char** argv) {
    const auto events = vorn_test::FetchOrExit<qel::IRemoteEventsSubscription>(remote);
    const ozu::objptr_t<IxaStateReceiver> receiver(
        ozu::detail::ObjectImpl<IxaStateReceiver, ozu::abi_v2_allocator>::Create(), false);
    vorn_test::PrintResult("subscribe", events->Subscribe(receiver.get(), qel::EventFilter{}, {}));
    const int status = SetApp(remote, argc, argv);
    if (const auto state = receiver->WaitForState(std::chrono::seconds(5))) {
        std::printf("ixaState=%u\n", static_cast<unsigned>(*state));
    }
    (void)events->Unsubscribe(receiver.get());
    return status;
}

int Import(ozu::IServiceLocator* remote, const char* file) {
    qel::settings::SettingsChangeList changes;
    changes.replace = true;
    try {
        qel::tools::ReadIni(nullptr, file, changes);
    } catch (...) {
        return 1;
    }
    const auto settings = vorn_test::FetchOrExit<qel::IProductSettings>(remote);
    qel::ValidationMessages messages;
    vorn_test::PrintResult("result",
                           settings->ImportSettings(changes, ozu::optional_t<bool>(false), messages));
    PrintMessages(messages);
    return 0;
}

int Policy(ozu::IServiceLocator* remote) {
    const auto manager = vorn_test::FetchOrExit<qel::IPolicyManager>(remote);
    vorn_test::PrintResult("provided", manager->IsPolicyProvided());
    vorn_test::PrintResult("status", manager->GetPolicyStatus());
    qel::QelPolicy policy;
    vorn_test::PrintResult("policy", manager->GetPolicy(policy));
    std::printf("locked=%zu\n", policy.settings.size());
    return 0;
}

int Information(ozu::IServiceLocator* remote) {
    qel::ProductInfo info;
    vorn_test::PrintResult("info",
                           vorn_test::FetchOrExit<qel::IProductInfoProvider>(remote)->GetProductInfo(info));
    std::printf("version=%s\n", info.version.c_str());
    qel::ProductstateInfo state;
    vorn_test::PrintResult(
        "state", vorn_test::FetchOrExit<qel::IProductstateProvider>(remote)->GetProductstate(state));
    std::printf("tasks=%zu\n", state.tasks.size());
    qel::ProductUpdateState update;
    update.state = qel::types::ProductUpdateStatus::UpdateFailed;
    vorn_test::PrintResult(
        "update",
        vorn_test::FetchOrExit<qel::IProductUpdateStateProvider>(remote)->GetProductUpdateState(update));
    std::printf("updateState=%u\n", static_cast<unsigned>(update.state));
    ozu::types::vector_t<qel::PatchInfo> patches;
    vorn_test::PrintResult(
        "patches", vorn_test::FetchOrExit<qel::IPatchInfoProvider>(remote)->GetPatchList(patches, "en"));
    std::printf("patchCount=%zu\n", patches.size());
    vorn_test::PrintResult(
        "approve", vorn_test::FetchOrExit<qel::IPatchApprover>(remote)->ApprovePatch(ozu::guid_t{}, {}));
    bool enabled = true;
    vorn_test::PrintResult(
        "tracing", vorn_test::FetchOrExit<qel::ITracesStatusProvider>(remote)->IsTracingEnabled(enabled));
    std::printf("enabled=%d\n", enabled ? 1 : 0);
    return 0;
}

int Run(ozu::IServiceLocator* remote, int argc, char** argv) {
    const std::string command = argv[1];
    if (command == "get-app") {
        return GetApp(remote);
    }
    if (command == "set-app") {
        return SetApp(remote, argc, argv);
    }
    if (command == "set-app-watched") {
        return SetAppWatched(remote, argc, argv);
    }
    if (command == "import" && argc > 2) {
        return Import(remote, argv[2]);
    }
    if (command == "policy") {
        return Policy(remote);
    }
    if (command == "information") {
        return Information(remote);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return vorn_test::RunClientProgram(argc, argv, Run);
}
