/*
 * Keeps the application settings in memory and in an XML file, and passes network and container
 * settings through to the components that hold them. A change runs under one mutex: policy check
 * where asked for, merge of the change list, validation, storing, and a queued announcement. A
 * policy refresh instead starts from the whole current record, as adjusted by the policy provider.
 * ChangeLock delivers the queued announcements once the mutex is free. Methods ending in Unsafe
 * expect the caller to hold that lock.
 */
#include "product_bl/app_settings/app_settings_handler.h"

#include <new>
#include <string>

#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"
#include "qel_common/app_settings/platform_settings.h"
#include "qel_common/app_settings/policy_provider.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/settings_meta_info.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/sections/settings_validator.h"
#include "qel_common/tools/settings_xml/settings_xml.h"
#include "qel_common/types/result_codes.h"

namespace qel {

using settings::AppSettings;
using settings::ContainerSettings;
using settings::NetSettings;
using settings::SettingsChangeList;

namespace {

// The initiator of a network or container change.
AppSettingsInitiator InitiatorOf(bool securityCenter, const ozu::optional_t<UserInfo>& user) {
    // The user is passed on in both cases. The final false tells these changes from those of
    // kPolicyInitiator, which carries true there.
    return {securityCenter ? types::Initiator::SecurityCenter : types::Initiator::User, user, false};
}

// Changes from the policy itself.
const AppSettingsInitiator kPolicyInitiator{types::Initiator::SecurityCenter, {}, true};

// The steps that the failed-check lines of a policy's settings name, whatever step of the change refused
// them (a result other than sOk fails them).
constexpr char kPolicyChangeCheck[] = "ChangeAppSettingsUnsafe(settings)";
constexpr char kPolicyRecordCheck[] = "component->Set(settings)";

}  // namespace

// What differs between the network and the container settings.
template <>
struct AppSettingsHandler::Kind<NetSettings> {
    using Component = ITrafficInterceptorConfig;
    // CheckPolicy traces this text both when the policy provider cannot be found and when it
    // refuses the change.
    static constexpr const char* kPolicyFailure = "Cannot check net settings in policy manager";
    static constexpr types::EventName::Type kChanged = types::EventName::NetworkSettingsChanged;
};

// GetRecord, ChangeRecord and RefreshRecord are written once and take the component, the failure
// text and the event from here. A further kind of settings needs a specialisation of its own with
// the same three members.
template <>
struct AppSettingsHandler::Kind<ContainerSettings> {
    using Component = IContainerSettingsHolder;
    static constexpr const char* kPolicyFailure = "Cannot check container settings in policy manager";
    static constexpr types::EventName::Type kChanged = types::EventName::ContainerSettingsChanged;
};

// Returns a copy in which only the proxy address differs from the original, its credentials
// masked. The address goes through UTF-8 because the masking works on narrow text. A failed
// conversion back is thrown as std::bad_alloc, so callers need a try block around this.
AppSettings MaskedAppSettings(const AppSettings& settings) {
    AppSettings masked = settings;
    const std::string proxy =
        tools::MaskCredentials(ozu::text::Utf16ToUtf8<std::string>(settings.proxyServer));
    masked.proxyServer.clear();
    if (OZU_FAILED(
            ozu::text::Utf8ToUtf16({proxy.data(), proxy.data() + proxy.size()}, masked.proxyServer, 0))) {
        throw std::bad_alloc();
    }
    return masked;
}

namespace {

// The product shows and exports the proxy's password as "***": the address it showed, coming back with
// that mask for its password, keeps the password that is stored.
void KeepMaskedPassword(const AppSettings& stored, AppSettings& next) {
    // Three tests must hold: the address differs from the stored one, it contains the mask, and
    // both look the same once masked. With "user:pw@host" stored, an incoming "user:***@host" is
    // replaced by the stored address. An incoming "user:***@other" masks to a different text and
    // is left as it came, so the stored password is not carried over to another host.
    const std::string proxy = ozu::text::Utf16ToUtf8<std::string>(next.proxyServer);
    if (next.proxyServer != stored.proxyServer && proxy.find(":***@") != std::string::npos &&
        tools::MaskCredentials(proxy) ==
            ozu::text::Utf16ToUtf8<std::string>(MaskedAppSettings(stored).proxyServer)) {
        next.proxyServer = stored.proxyServer;
    }
}

}  // namespace

// The options are made once and serve every later change. The settings themselves are not read
// here; Load does that.
AppSettingsHandler::AppSettingsHandler(ozu::IServiceLocator* locator, AppSettingsPaths paths)
    : ObjectRootEx(locator), m_paths(std::move(paths)), m_options(MakeAppSettingsOptions()) {}

// Holds the handler's mutex for the length of a change and runs the queued announcements after
// letting it go. Announcing under the mutex could block for good: a receiver that reads the
// settings back through the handler would wait for a mutex that its own caller holds. Every method
// that may reach Announce has to use this class and not a plain lock_guard, or its announcements
// would stay queued until some later change.
class AppSettingsHandler::ChangeLock {
public:
    explicit ChangeLock(AppSettingsHandler& handler) : m_handler(handler), m_lock(handler.m_mutex) {}
    ~ChangeLock() {
        // The queue is taken over while the mutex is still held, so a change on another thread can
        // neither alter this list nor announce it a second time.
        std::vector<std::function<void()>> announcements;
        announcements.swap(m_handler.m_announcements);
        m_lock.unlock();
        // One try block covers the whole loop: an exception drops the announcements that remain in
        // the list. It must not leave the destructor, since that would end the process.
        try {
            for (const auto& announce : announcements) {
                announce();
            }
        } catch (...) {
            // The changes are stored; only their announcement is lost.
            ozu::ManageException(m_handler.GetServiceLocator(), "Cannot announce the settings change: ");
        }
    }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

private:
    AppSettingsHandler& m_handler;
    // A unique_lock, because the destructor has to release the mutex before its body ends.
    std::unique_lock<std::mutex> m_lock;
};

// Fills the settings in memory from the file, without applying options or announcing anything.
// CreateAppSettingsHandler calls it before handing the object out, so callers do not meet a
// handler that has not been loaded.
result_t AppSettingsHandler::Load() {
    std::lock_guard lock(m_mutex);
    return settings_xml::LoadXmlFile(GetTracer(), m_paths.appSettings, m_settings);
}

result_t AppSettingsHandler::GetAppSettings(ozu::any_struct_t& settings) const {
    try {
        std::lock_guard lock(m_mutex);
        // Readers get the masked address, never the stored password. KeepMaskedPassword is the
        // counterpart that takes the mask back in.
        settings = tools::MakeAnyStruct(GetServiceLocator(), MaskedAppSettings(m_settings));
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(GetServiceLocator(), "Cannot get app settings: ");
    }
}

// Gives the same masked values as GetAppSettings, but as the plain structure.
result_t AppSettingsHandler::GetShadowedAppSettings(AppSettings& settings) {
    try {
        std::lock_guard lock(m_mutex);
        settings = MaskedAppSettings(m_settings);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(GetServiceLocator(), "Cannot get app settings: ");
    }
}

result_t AppSettingsHandler::GetExportedSettings(settings::ExportedSettings& settings) const {
    try {
        // The mutex is held over all three reads, so a change made through this handler cannot
        // fall between them and give a mixed set.
        std::lock_guard lock(m_mutex);
        ozu::objptr_t<ITrafficInterceptorConfig> net;
        ozu::objptr_t<IContainerSettingsHolder> containers;
        result_t r = OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), net.Ref()),
                                            "Cannot get the settings component");
        if (OZU_SUCCEEDED(r)) {
            r = OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), containers.Ref()),
                                       "Cannot get the settings component");
        }
        if (OZU_FAILED(r)) {
            return r;
        }
        settings.appSettings = m_settings;
        // If one of these reads fails, the structure is already partly filled; its content counts
        // only when the result is sOk.
        if (r = net->Get(settings.netSettings); OZU_SUCCEEDED(r)) {
            r = containers->Get(settings.containerSettings);
        }
        return r;
    } catch (...) {
        return ozu::ManageException(GetServiceLocator(), "Cannot get settings: ");
    }
}

result_t AppSettingsHandler::SetAppSettings(const SettingsChangeList& changes, ValidationMessages& messages,
                                            const AppSettingsInitiator& initiator) {
    // An empty list is answered with sFalse before the lock is taken: nothing is validated, stored
    // or announced.
    if (IsEmpty(changes)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Nothing to change");
        return ozu::sFalse;
    }
    ChangeLock lock(*this);
    // Changes from the Security Center skip the policy check; those of any other initiator have to
    // pass it.
    return ChangeAppSettingsUnsafe(&changes, nullptr, messages, initiator,
                                   initiator.kind != types::Initiator::SecurityCenter);
}

result_t AppSettingsHandler::ImportAppSettings(const SettingsChangeList& changes,
                                               const AppSettingsInitiator& initiator,
                                               ValidationMessages& messages) {
    if (IsEmpty(changes)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Nothing to change");
        return ozu::sFalse;
    }
    ChangeLock lock(*this);
    // Unlike SetAppSettings, this passes false for the policy check whatever the initiator is.
    // Merging, validation and storing are the same.
    return ChangeAppSettingsUnsafe(&changes, nullptr, messages, initiator, false);
}

// Lets the policy provider adjust a copy of the current settings in place, then puts that copy
// through the same validation and storing as any other change. If the policy asks for nothing new,
// the commit finds no difference and neither writes nor announces.
result_t AppSettingsHandler::RefreshAppSettingsPolicy() {
    try {
        // Held from the copy to the commit, so no other change can slip in between and be
        // overwritten by the older copy.
        ChangeLock lock(*this);
        ozu::any_struct_t settings;
        // A try block of its own, so that a failed copy is reported as such and not as a failed
        // refresh.
        try {
            settings = tools::MakeAnyStruct(GetServiceLocator(), m_settings);
        } catch (...) {
            return ozu::ManageException(GetServiceLocator(), "Cannot get settings: ");
        }
        ozu::objptr_t<IPolicyProvider> policy;
        if (const result_t r =
                OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), policy.Ref()),
                                       "Cannot get IPolicyProvider");
            OZU_FAILED(r)) {
            return r;
        }
        if (const result_t r = OZU_TRACE_CHECK_RESULT(
                GetTracer(), policy->AdjustSettingsToMatchPolicy(settings), "Cannot adjust settings");
            OZU_FAILED(r)) {
            return r;
        }
        // No caller is there to read these messages, so they are dropped and the trace line below
        // has to tell of the refusal.
        ValidationMessages messages;
        const result_t r = ChangeAppSettingsUnsafe(nullptr, &settings, messages, kPolicyInitiator, false);
        if (r != ozu::sOk) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), kPolicyChangeCheck, r, "Cannot set settings from policy");
        }
        return r;
    } catch (...) {
        return ozu::ManageException(GetServiceLocator(), "Cannot refresh app settings: ");
    }
}

// Takes either a change list to merge into the current settings or a whole record that replaces
// them; exactly one of the two pointers must be set. The policy check reads the list, so
// checkPolicy requires changes. The caller must hold a ChangeLock, both for the settings and for
// the announcements queued on the way.
result_t AppSettingsHandler::ChangeAppSettingsUnsafe(const SettingsChangeList* changes,
                                                     const ozu::any_struct_t* whole,
                                                     ValidationMessages& messages,
                                                     const AppSettingsInitiator& initiator,
                                                     bool checkPolicy) {
    try {
        if (checkPolicy) {
            if (const result_t r =
                    CheckPolicy(*changes, messages, "Cannot check app settings in policy manager");
                OZU_FAILED(r)) {
                return r;
            }
        }
        ozu::any_struct_t merged;
        if (changes != nullptr) {
            const result_t r = MergeAndValidate(tools::MakeAnyStruct(GetServiceLocator(), m_settings),
                                                *changes, merged, messages);
            // Anything but sOk ends the change here, so kSettingsNotValid stops it as well as a
            // failure code does.
            if (r != ozu::sOk) {
                return r;
            }
        } else if (const result_t r = Validate(*whole, messages); r != ozu::sOk) {
            return r;
        } else {
            merged = *whole;
        }
        // Both branches must leave an AppSettings in merged, because the cast's result is used
        // without a test for null. The record passed as whole has to be of that type.
        AppSettings next = *ozu::anydescrptr_cast<AppSettings>(merged);
        // Has to come before the commit: otherwise the mask itself would count as a new password,
        // be handed to the options and be written to the file.
        KeepMaskedPassword(m_settings, next);
        return CommitAppSettingsUnsafe(std::move(next), messages, initiator);
    } catch (...) {
        return ozu::ManageException(GetServiceLocator(), "Cannot change app settings: ");
    }
}

// Brings new settings into force in a fixed order: the options that react to a change, the file,
// the copy in memory, the announcements. A step that fails returns before the later ones, so
// nothing is announced that was not stored.
result_t AppSettingsHandler::CommitAppSettingsUnsafe(AppSettings next, ValidationMessages& messages,
                                                     const AppSettingsInitiator& initiator) {
    // The options' announcements are gathered apart from m_announcements and moved there only
    // after the file is written; on an earlier return they vanish with this vector.
    std::vector<std::function<void()>> optionAnnouncements;
    const OptionContext context{GetServiceLocator(),   GetTracer(),         initiator, messages,
                                m_paths.ixaAcceptance, &optionAnnouncements};
    result_t outcome = ozu::sOk;
    for (const auto& option : m_options) {
        // An option sees the old and the new settings and is applied only if it finds a change of
        // its own between them.
        if (!option->Changed(m_settings, next)) {
            continue;
        }
        const result_t r = option->Apply(context, m_settings, next);
        if (r == kIxaStatementNotAccepted) {
            outcome = r;  // the other changes still apply
        } else if (OZU_FAILED(r) || r == kSettingsNotValid) {
            return r;
        }
    }
    // Compared after the options have run, and in the form in which the file is written. Without a
    // difference there is no write and no event, but a statement that was not accepted is still
    // reported through outcome.
    if (settings_xml::ToTree(next) == settings_xml::ToTree(m_settings)) {
        return outcome;
    }
    if (const result_t r = OZU_TRACE_CHECK_RESULT(
            GetTracer(), settings_xml::WriteXmlFile(m_paths.appSettings, next, GetTracer()),
            "Cannot store app settings");
        OZU_FAILED(r)) {
        // What failed, on which file: the settings stay as they were.
        validators::AddMessage(messages, Msg::CannotWriteToFile,
                               m_paths.appSettings + " (" + std::string(ozu::ResultCodeToText(r)) + ")");
        return r;
    }
    // Memory follows the file, so a restart loads what was in force. The move empties next, which
    // is why the comparison and the write come earlier.
    m_settings = std::move(next);
    Announce(types::EventName::ApplicationSettingsChanged, initiator);
    // The general event is queued first, and the options' own announcements follow in the order in
    // which they were made.
    for (auto& announce : optionAnnouncements) {
        m_announcements.push_back(std::move(announce));
    }
    return outcome;
}

// Reads the record from its component at every call; the handler keeps no copy of network or
// container settings. The mutex is the one that ChangeRecord holds, so a read does not fall
// between its Set and its Flush.
template <class Record>
result_t AppSettingsHandler::GetRecord(ozu::any_struct_t& settings) const {
    try {
        std::lock_guard lock(m_mutex);
        ozu::objptr_t<typename Kind<Record>::Component> component;
        if (const result_t r =
                OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), component.Ref()),
                                       "Cannot get the settings component");
            OZU_FAILED(r)) {
            return r;
        }
        Record record;
        if (const result_t r = component->Get(record); OZU_FAILED(r)) {
            return r;
        }
        settings = tools::MakeAnyStruct(GetServiceLocator(), record);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(GetServiceLocator(), "Cannot get settings: ");
    }
}

// The counterpart of ChangeAppSettingsUnsafe for the records that a component holds; it takes the
// lock itself. It does not compare the result with the current values, so a list that repeats what
// is already in force is still set, flushed and announced.
template <class Record>
result_t AppSettingsHandler::ChangeRecord(const SettingsChangeList& changes, ValidationMessages& messages,
                                          bool checkPolicy, const AppSettingsInitiator& initiator) {
    if (IsEmpty(changes)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Nothing to change");
        return ozu::sFalse;
    }
    try {
        ChangeLock lock(*this);
        if (checkPolicy) {
            // Checked before the component is touched, so a change that the policy blocks costs no
            // lookup and leaves no trace in the settings.
            if (const result_t r = CheckPolicy(changes, messages, Kind<Record>::kPolicyFailure);
                OZU_FAILED(r)) {
                return r;
            }
        }
        ozu::objptr_t<typename Kind<Record>::Component> component;
        if (const result_t r =
                OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), component.Ref()),
                                       "Cannot get the settings component");
            OZU_FAILED(r)) {
            return r;
        }
        // Read under the lock: of two changes arriving together, the second merges into the result
        // of the first and does not undo it.
        Record current;
        if (const result_t r = component->Get(current); OZU_FAILED(r)) {
            return r;
        }
        ozu::any_struct_t merged;
        if (const result_t r = MergeAndValidate(tools::MakeAnyStruct(GetServiceLocator(), current), changes,
                                                merged, messages);
            r != ozu::sOk) {
            return r;
        }
        // The record goes to the component only after validation, and as a whole, with the values
        // that the list does not mention taken from current.
        if (const result_t r = component->Set(*ozu::anydescrptr_cast<Record>(merged)); OZU_FAILED(r)) {
            return r;
        }
        if (const result_t r = OZU_TRACE_CHECK_RESULT(GetTracer(), component->Flush(),
                                                      "Cannot flush the platform's settings");
            OZU_FAILED(r)) {
            return r;
        }
        // Reached only when both Set and Flush have succeeded; after a failed Flush no event is
        // sent.
        Announce(Kind<Record>::kChanged, initiator);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(GetServiceLocator(), "Cannot change settings: ");
    }
}

// Applies the policy to a record held by a component: read it, let the provider adjust it,
// validate, set, flush, announce. As in RefreshAppSettingsPolicy, the lock covers the whole way
// from the read to the store.
template <class Record>
result_t AppSettingsHandler::RefreshRecord() {
    try {
        ChangeLock lock(*this);
        ozu::objptr_t<typename Kind<Record>::Component> component;
        Record current;
        result_t r = OZU_TRACE_CHECK_RESULT(
            GetTracer(), ozu::GetInterface(GetServiceLocator(), component.Ref()), "Cannot get settings");
        // The read is skipped when the lookup failed, and one test below serves both steps.
        if (OZU_SUCCEEDED(r)) {
            r = OZU_TRACE_CHECK_RESULT(GetTracer(), component->Get(current), "Cannot get settings");
        }
        if (OZU_FAILED(r)) {
            return r;
        }
        ozu::any_struct_t settings = tools::MakeAnyStruct(GetServiceLocator(), current);
        ozu::objptr_t<IPolicyProvider> policy;
        if (r = OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), policy.Ref()),
                                       "Cannot get IPolicyProvider");
            OZU_FAILED(r)) {
            return r;
        }
        if (r = OZU_TRACE_CHECK_RESULT(GetTracer(), policy->AdjustSettingsToMatchPolicy(settings),
                                       "Cannot adjust settings");
            OZU_FAILED(r)) {
            return r;
        }
        ValidationMessages messages;
        r = Validate(settings, messages);
        // Each step runs only if the one before gave exactly sOk. This is stricter than
        // ChangeRecord, which lets any result of Set and Flush pass that is not a failure.
        if (r == ozu::sOk) {
            r = component->Set(*ozu::anydescrptr_cast<Record>(settings));
        }
        if (r == ozu::sOk) {
            r = component->Flush();
        }
        if (r != ozu::sOk) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), kPolicyRecordCheck, r, "Cannot set settings from policy");
            return r;
        }
        Announce(Kind<Record>::kChanged, kPolicyInitiator);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(GetServiceLocator(), "Cannot refresh settings: ");
    }
}

result_t AppSettingsHandler::GetNetSettings(ozu::any_struct_t& settings) const {
    return GetRecord<NetSettings>(settings);
}

result_t AppSettingsHandler::SetNetSettings(const SettingsChangeList& changes, ValidationMessages& messages,
                                            bool securityCenter, const ozu::optional_t<UserInfo>& user) {
    // The one flag decides two things: a change from the Security Center skips the policy check
    // and is announced under that initiator, while a user's change is checked.
    return ChangeRecord<NetSettings>(changes, messages, !securityCenter, InitiatorOf(securityCenter, user));
}

result_t AppSettingsHandler::RefreshNetSettingsPolicy() {
    return RefreshRecord<NetSettings>();
}

result_t AppSettingsHandler::ImportNetSettings(const SettingsChangeList& changes,
                                               ValidationMessages& messages) {
    // An import skips the policy check and is announced as the product's own change, without a
    // user.
    return ChangeRecord<NetSettings>(changes, messages, false, {types::Initiator::Product, {}, false});
}

result_t AppSettingsHandler::GetContainerSettings(ozu::any_struct_t& settings) const {
    return GetRecord<ContainerSettings>(settings);
}

result_t AppSettingsHandler::SetContainerSettings(const SettingsChangeList& changes,
                                                  ValidationMessages& messages, bool securityCenter,
                                                  const ozu::optional_t<UserInfo>& user) {
    // Follows SetNetSettings in every respect but the record type, so the rules for the policy
    // check and the initiator are the same.
    return ChangeRecord<ContainerSettings>(changes, messages, !securityCenter,
                                           InitiatorOf(securityCenter, user));
}

result_t AppSettingsHandler::RefreshContainerSettingsPolicy() {
    return RefreshRecord<ContainerSettings>();
}

result_t AppSettingsHandler::ImportContainerSettings(const SettingsChangeList& changes,
                                                     ValidationMessages& messages) {
    return ChangeRecord<ContainerSettings>(changes, messages, false, {types::Initiator::Product, {}, false});
}

// Asks the policy provider whether the list may be applied. Only a refusal by the policy adds a
// message for the caller, built with the text that the provider returned in refused; other
// failures appear in the trace alone. The provider's result is returned unchanged.
result_t AppSettingsHandler::CheckPolicy(const SettingsChangeList& changes, ValidationMessages& messages,
                                         const char* failureText) const {
    ozu::objptr_t<IPolicyProvider> policy;
    result_t r = OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), policy.Ref()),
                                        failureText);
    ozu::types::string16_t refused;
    // A failed lookup skips the query and its result falls through to the return below.
    if (OZU_SUCCEEDED(r)) {
        r = OZU_TRACE_CHECK_RESULT(GetTracer(), policy->CheckChangeList(changes, refused), failureText);
    }
    if (r == qel::eBlockedByPolicy) {
        validators::AddMessage(messages, Msg::SetSettingsBlockedByPolicy1, refused);
    }
    return r;
}

// Checks the list by itself, applies it to the current settings with the result in out, then
// validates that result as a whole, since a list on its own does not show how its values fit those
// already there. A list that fails its check is not applied. The codes of the first two steps are
// replaced by kSettingsNotValid, so the details are left to messages.
result_t AppSettingsHandler::MergeAndValidate(const ozu::any_struct_t& current,
                                              const SettingsChangeList& changes, ozu::any_struct_t& out,
                                              ValidationMessages& messages) const {
    if (OZU_FAILED(tools::ValidateChangeList(changes, messages)) ||
        OZU_FAILED(tools::UpdateSettings(GetServiceLocator(), current, changes, out, messages))) {
        return kSettingsNotValid;
    }
    return Validate(out, messages);
}

result_t AppSettingsHandler::Validate(const ozu::any_struct_t& settings, ValidationMessages& messages) const {
    const result_t r = validators::ValidateSettings(GetServiceLocator(), settings, false, messages,
                                                    validators::modes::Default);
    // Reduces the validator's results to two: sFalse counts as passed, and everything else but sOk
    // becomes kSettingsNotValid. Callers can therefore test for sOk alone.
    return r == ozu::sOk || r == ozu::sFalse ? ozu::sOk : kSettingsNotValid;
}

// Only queues the event; the destructor of ChangeLock publishes it. The caller must hold the
// mutex, which guards the queue. Type and initiator are captured by copy, because the lambda runs
// after the method that supplied them has returned.
void AppSettingsHandler::Announce(types::EventName::Type type, const AppSettingsInitiator& initiator) {
    m_announcements.push_back([this, type, initiator] { Publish(type, initiator); });
}

// Runs without the mutex and therefore uses only its arguments and the locator, not the settings.
void AppSettingsHandler::Publish(types::EventName::Type type, const AppSettingsInitiator& initiator) const {
    Event event(type, types::DangerLevel::Informational, initiator.kind);
    event.user = initiator.user;
    ozu::objptr_t<INonRemoteEventPublisher> publisher;
    // The change is stored; only its announcement is lost.
    if (OZU_SUCCEEDED(OZU_TRACE_CHECK_RESULT(GetTracer(),
                                             ozu::GetInterface(GetServiceLocator(), publisher.Ref()),
                                             "Cannot publish the settings change"))) {
        OZU_TRACE_CHECK_RESULT(GetTracer(), publisher->Publish(std::move(event)),
                               "Cannot publish the settings change");
    }
}

// Registers the descriptions of the records, then builds the handler and loads its file. Each
// failure ends the sequence with its own result, and out is written only at the very end, when the
// handler is ready for use.
result_t CreateAppSettingsHandler(ozu::IServiceLocator* locator, const AppSettingsPaths& paths,
                                  AppSettingsHandler** out) {
    if (locator == nullptr || out == nullptr) {
        return ozu::eInvalidArgument;
    }
    // The records must be known by id before the first change list is applied to them.
    if (const result_t r = settings::RegisterSettingsMetaInfo(locator); OZU_FAILED(r)) {
        return r;
    }
    if (const result_t r = settings::RegisterSettingsRecordsMetaInfo(locator); OZU_FAILED(r)) {
        return r;
    }
    if (const result_t r = RegisterExportedSettingsMetaInfo(locator); OZU_FAILED(r)) {
        return r;
    }
    // Owns the handler until Detach hands it to the caller, so a failed Load releases it on
    // return.
    ozu::objptr_t<AppSettingsHandler> handler;
    try {
        handler = ozu::objptr_t<AppSettingsHandler>(
            new ozu::Object<AppSettingsHandler, ozu::SimpleObjectFactory>(locator, paths), false);
    } catch (...) {
        // The constructor may throw, and the exception becomes a result here because callers of
        // this function expect no exceptions from it.
        return ozu::ManageException(locator, ozu::kObjectConstructionFailed);
    }
    if (const result_t r = handler->Load(); OZU_FAILED(r)) {
        return r;
    }
    *out = handler.Detach();
    return ozu::sOk;
}

}  // namespace qel
