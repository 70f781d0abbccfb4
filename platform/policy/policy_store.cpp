/*
 * Keeps one policy, with the settings it locks, and one proxy record in memory and in a settings
 * file. Loading parses the whole file before replacing either; later changes go through
 * StoreUnsafe, which updates the file first and memory second, under the mutex. Names and values
 * are checked before they are stored, so that what Format writes can be read back by Parse. The
 * locked list serves two ends: change lists that touch it are refused, and settings records are
 * overwritten with its values. Marking a policy invalid changes only its reported status; its
 * locks stay in force.
 */
#include "platform/policy/policy_store.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "install/install_paths.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/tools/fs_process/fs_process.h"
#include "qel_common/types/result_codes.h"

namespace platform {
namespace {

using qel::settings::PmxIxaSettings;
using qel::settings::SettingsChange;
using qel::settings::SettingsChangeList;

// The records a policy may lock, by the section that names them in the file and in settings text.
struct Record {
    std::string_view section;
    ozu::types::serid_t id;
};

// A section listed here can be locked, is matched against change lists by its id and has its
// locked values imposed; settings of other records pass unadjusted.
constexpr Record kRecords[] = {
    {"AppSettings", ozu::meta::Described<qel::settings::AppSettings>::kId},
    {"NetSettings", ozu::meta::Described<qel::settings::NetSettings>::kId},
    {"ContainerSettings", ozu::meta::Described<qel::settings::ContainerSettings>::kId},
};

constexpr std::string_view kStatus = "Status";
constexpr std::string_view kValid = "Valid";
constexpr std::string_view kInvalid = "Invalid";
constexpr std::string_view kProxySection = "IxaProxy";
constexpr std::string_view kUseProxy = "UseProxy";
constexpr std::string_view kProxyServer = "ProxyServer";
constexpr std::string_view kYes = "Yes";
constexpr std::string_view kNo = "No";

const Record* RecordNamed(std::string_view section) noexcept {
    for (const Record& record : kRecords) {
        if (record.section == section) {
            return &record;
        }
    }
    return nullptr;
}

const Record* RecordOf(ozu::types::serid_t id) noexcept {
    for (const Record& record : kRecords) {
        if (record.id == id) {
            return &record;
        }
    }
    return nullptr;
}

// "AppSettings.UseIXA" as its section and the setting's name within the record.
std::pair<std::string_view, std::string_view> SplitName(std::string_view name) noexcept {
    // Only the first dot splits: "AppSettings.A.B" gives "AppSettings" and "A.B". Both parts point
    // into the argument, which must outlive them.
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) {
        return {name, {}};
    }
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Whether the text is kept exactly by a line of the file: no line break, no quote (the reader drops
// them), no blank at either end (the reader trims them).
bool FitsALine(std::string_view text) noexcept {
    // A value such as " a" would come back from the file as "a", so it is refused rather than
    // silently altered.
    if (text.find_first_of("\r\n\"") != std::string_view::npos) {
        return false;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    return text.empty() || (!blank(text.front()) && !blank(text.back()));
}

// A setting a policy can lock: a record's section and a name that a line can hold as its key.
bool IsLockable(std::string_view name) noexcept {
    // A leading '[' would make the line look like a section header, and a '=' would end the key
    // early: the name "A=B" with value 1 would be written as "A=B=1".
    const auto [section, setting] = SplitName(name);
    return RecordNamed(section) != nullptr && !setting.empty() && FitsALine(setting) &&
           setting.front() != '[' && setting.find('=') == std::string_view::npos;
}

// Whether a change of the setting named `changed` touches the locked setting: the same setting, one
// inside it or one that holds it.
bool Touches(std::string_view changed, std::string_view locked) noexcept {
    // The dot keeps whole names apart: with "Scan" locked, "Scan.Depth" is within it because the
    // character at index 4 is a dot, while "ScanAll" is not.
    const auto within = [](std::string_view inner, std::string_view outer) {
        return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '.';
    };
    return changed == locked || within(changed, locked) || within(locked, changed);
}

std::string_view View(const ozu::types::string8_t& text) noexcept {
    return {text.data(), text.size()};
}

struct Content {
    std::optional<PolicyStore::Policy> policy;
    std::optional<PmxIxaSettings> proxy;
};

result_t Parse(const SettingsChangeList& lines, Content& content) {
    // Everything is collected aside, so a failure leaves the caller's content as it was.
    Content read;
    std::vector<SettingsChange> locked;
    for (const SettingsChange& line : lines.changes) {
        const std::string_view name = View(line.name);
        const std::string_view value = View(line.value);
        const auto [section, setting] = SplitName(name);
        // A status with any other value falls through to the last branch and is a syntax error, as
        // "Status" is no lockable section. A bad UseProxy value ends the same way.
        if (name == kStatus && (value == kValid || value == kInvalid)) {
            read.policy = PolicyStore::Policy{value == kValid, {}};
        } else if (section == kProxySection && setting == kUseProxy && (value == kYes || value == kNo)) {
            // This begins a new proxy record, so the line has to come before ProxyServer, which is
            // the order Format writes.
            read.proxy.emplace().useProxy = value == kYes;
        } else if (section == kProxySection && setting == kProxyServer) {
            PmxIxaSettings& proxy = read.proxy ? *read.proxy : read.proxy.emplace();
            if (OZU_FAILED(ozu::text::Utf8ToUtf16({value.data(), value.data() + value.size()},
                                                  proxy.proxyServer, 0))) {
                return ozu::eOutOfMemory;
            }
        } else if (IsLockable(name)) {
            locked.push_back(line);
        } else {
            return ozu::eSyntaxError;
        }
    }
    // Checked after the loop, so the status line may stand anywhere among the locked settings.
    if (!locked.empty() && !read.policy) {
        return ozu::eSyntaxError;  // settings locked by no policy
    }
    if (read.policy) {
        for (SettingsChange& setting : locked) {
            read.policy->locked.settings.push_back(std::move(setting));
        }
    }
    content = std::move(read);
    return ozu::sOk;
}

std::string Format(const Content& content) {
    std::ostringstream text;
    if (content.policy) {
        // The status belongs to no section and so must precede the first header.
        text << kStatus << '=' << (content.policy->valid ? kValid : kInvalid) << '\n';
        std::string_view section;
        for (const SettingsChange& setting : content.policy->locked.settings) {
            const auto [settingSection, name] = SplitName(View(setting.name));
            // A header is written only when the section changes: AppSettings.A, AppSettings.B and
            // NetSettings.C give two headers. Settings that alternate between sections repeat the
            // headers, which keeps the policy's order.
            if (settingSection != section) {
                section = settingSection;
                text << '[' << section << "]\n";
            }
            text << name << '=' << View(setting.value) << '\n';
        }
    }
    if (content.proxy) {
        text << '[' << kProxySection << "]\n"
             << kUseProxy << '=' << (content.proxy->useProxy ? kYes : kNo) << '\n'
             << kProxyServer << '=' << ozu::text::Utf16ToUtf8<std::string>(content.proxy->proxyServer)
             << '\n';
    }
    return text.str();
}

}  // namespace

std::string DefaultPolicyPath() {
    return qel::install::kPolicyIni.c_str();
}

PolicyStore::PolicyStore(ozu::IServiceLocator* locator, std::string path)
    : m_locator(locator), m_path(std::move(path)) {}

result_t PolicyStore::Load() {
    std::ifstream file(m_path);
    if (!file.is_open()) {
        // A missing file is the normal state of a machine without policy or proxy, and leaves the
        // store empty after construction. Other failures are reported, so an unreadable policy is
        // not mistaken for none.
        return errno == ENOENT ? ozu::sOk : ozu::ResultFromErrno(errno);
    }
    SettingsChangeList lines;
    // The reader reports trouble by throwing; apart from lack of memory, whatever it throws counts
    // as a malformed file.
    try {
        qel::tools::ReadIniImpl(nullptr, file, std::string(), lines);
    } catch (const std::bad_alloc&) {
        return ozu::eOutOfMemory;
    } catch (...) {
        return ozu::eSyntaxError;
    }
    // A read error would otherwise pass for the end of the file, and the locks after it would be
    // lost.
    if (file.bad()) {
        return ozu::eFail;
    }
    Content content;
    const result_t parsed = Parse(lines, content);
    if (OZU_FAILED(parsed)) {
        return parsed;
    }
    // The file is read and parsed without the lock, which covers only the replacement of the two
    // members.
    std::lock_guard lock(m_mutex);
    m_policy = std::move(content.policy);
    m_proxy = std::move(content.proxy);
    return ozu::sOk;
}

// Called with m_mutex held. It takes the complete new state, so a caller changing one half passes
// the current value of the other, or that half would be erased.
result_t PolicyStore::StoreUnsafe(std::optional<Policy> policy, std::optional<PmxIxaSettings> proxy) {
    try {
        Content content{std::move(policy), std::move(proxy)};
        if (!content.policy && !content.proxy) {
            // With nothing left to keep the file is removed, and one that is already gone counts
            // as success.
            if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
                return ozu::ResultFromErrno(errno);
            }
        } else {
            const std::string text = Format(content);
            qel::tools::ByteVector bytes(text.begin(), text.end());
            if (const result_t r = qel::tools::WriteFileAtomically(m_path.c_str(), bytes); OZU_FAILED(r)) {
                return r;
            }
        }
        // Reached only once the file is updated: after a failed write or removal, memory still
        // holds the former state.
        m_policy = std::move(content.policy);
        m_proxy = std::move(content.proxy);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t PolicyStore::GetPolicy(qel::QelPolicy& policy) const {
    std::lock_guard lock(m_mutex);
    if (!m_policy) {
        return ozu::eNotFound;
    }
    policy = m_policy->locked;
    return ozu::sOk;
}

result_t PolicyStore::SetPolicy(const qel::QelPolicy& policy) {
    for (const SettingsChange& setting : policy.settings) {
        // One unsuitable setting refuses the whole policy before anything is stored; a bad name in
        // the file would make the next Load fail.
        if (!IsLockable(View(setting.name)) || !FitsALine(View(setting.value))) {
            return ozu::eInvalidArgument;
        }
    }
    std::lock_guard lock(m_mutex);
    // A new policy starts as valid even when the one it replaces was marked invalid.
    return StoreUnsafe(Policy{true, policy}, m_proxy);
}

result_t PolicyStore::DeletePolicy() {
    std::lock_guard lock(m_mutex);
    if (!m_policy) {
        return ozu::sFalse;
    }
    return StoreUnsafe(std::nullopt, m_proxy);
}

result_t PolicyStore::SetInvalidPolicyStatus() {
    std::lock_guard lock(m_mutex);
    if (!m_policy) {
        return ozu::eNotFound;
    }
    // Works on a copy, so the policy in memory stays valid if the file cannot be written. The
    // locked settings are carried over.
    Policy invalid = *m_policy;
    invalid.valid = false;
    return StoreUnsafe(std::move(invalid), m_proxy);
}

result_t PolicyStore::GetPolicyStatus() {
    std::lock_guard lock(m_mutex);
    if (!m_policy) {
        return ozu::sFalse;
    }
    // Together with the check above this gives three answers: sFalse without a policy, sOk for a
    // valid one and eInvalidState for one marked invalid.
    return m_policy->valid ? ozu::sOk : ozu::eInvalidState;
}

result_t PolicyStore::SaveIxaProxySettings(const PmxIxaSettings& settings) {
    try {
        // The check is made on the UTF-8 form, since that is what the file's line holds.
        if (!FitsALine(ozu::text::Utf16ToUtf8<std::string>(settings.proxyServer))) {
            return ozu::eInvalidArgument;
        }
    } catch (...) {
        return ozu::ManageException();
    }
    std::lock_guard lock(m_mutex);
    return StoreUnsafe(m_policy, settings);
}

result_t PolicyStore::GetIxaProxySettings(PmxIxaSettings& settings) const {
    std::lock_guard lock(m_mutex);
    if (!m_proxy) {
        return ozu::eNotFound;
    }
    settings = *m_proxy;
    return ozu::sOk;
}

result_t PolicyStore::DeleteIxaProxy() {
    std::lock_guard lock(m_mutex);
    if (!m_proxy) {
        return ozu::sFalse;
    }
    return StoreUnsafe(m_policy, std::nullopt);
}

result_t PolicyStore::IsPolicyProvided() const {
    std::lock_guard lock(m_mutex);
    // A policy marked invalid still counts as provided.
    return m_policy ? ozu::sOk : ozu::sFalse;
}

result_t PolicyStore::CanTaskBeStarted(const TaskName&, bool& allowed) const {
    // The stored policy locks settings only, so it has no say over tasks.
    allowed = true;
    return ozu::sOk;
}

result_t PolicyStore::CanTaskBeStopped(const TaskName&, bool& allowed) const {
    allowed = true;
    return ozu::sOk;
}

result_t PolicyStore::CheckChangeList(const SettingsChangeList& changes, ozu::types::string16_t& text) const {
    try {
        std::string refused;
        {
            std::lock_guard lock(m_mutex);
            if (m_policy) {
                for (const SettingsChange& locked : m_policy->locked.settings) {
                    const auto [section, name] = SplitName(View(locked.name));
                    // A list with serId 0 names no record and is compared with every locked
                    // setting; otherwise locks of other records are skipped. RecordNamed cannot
                    // return null here, because Parse and SetPolicy admit only names whose section
                    // is in the table.
                    if (changes.serId != 0 && changes.serId != RecordNamed(section)->id) {
                        continue;
                    }
                    // A list that replaces rebuilds each list it names, the locked items among them.
                    const std::string lockedList = qel::tools::OutermostListOf(std::string(name));
                    bool touched = false;
                    for (const SettingsChange& change : changes.changes) {
                        // Only names are compared, so a change that repeats the locked value is
                        // refused too.
                        touched = touched || Touches(View(change.name), name) ||
                                  (changes.replace && !lockedList.empty() &&
                                   qel::tools::OutermostListOf(std::string(View(change.name))) == lockedList);
                    }
                    if (touched) {
                        // The names are gathered without their sections, so two refused settings
                        // read as "A, B".
                        refused += refused.empty() ? "" : ", ";
                        refused += name;
                    }
                }
            }
        }
        // On success the text is left empty; on refusal it lists each locked setting that was
        // touched.
        text.clear();
        if (refused.empty()) {
            return ozu::sOk;
        }
        if (const result_t r =
                ozu::text::Utf8ToUtf16({refused.data(), refused.data() + refused.size()}, text, 0);
            OZU_FAILED(r)) {
            return r;
        }
        return qel::eBlockedByPolicy;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t PolicyStore::AdjustSettingsToMatchPolicy(ozu::any_struct_t& settings) const {
    try {
        // An empty settings holder has nothing to adjust, which is not an error.
        if (settings.get() == nullptr || settings.meta() == nullptr) {
            return ozu::sOk;
        }
        const Record* record = RecordOf(settings.meta()->id);
        SettingsChangeList imposed;
        {
            // The locked values are copied out under the lock, so that UpdateSettings runs without
            // it.
            std::lock_guard lock(m_mutex);
            if (!m_policy || record == nullptr) {
                return ozu::sOk;
            }
            for (const SettingsChange& locked : m_policy->locked.settings) {
                const auto [section, name] = SplitName(View(locked.name));
                // The section is dropped from each name, because the record is identified by serId
                // below.
                if (section == record->section) {
                    imposed.changes.push_back(
                        {ozu::types::string8_t(name.data(), name.size()), locked.value});
                }
            }
        }
        if (imposed.changes.empty()) {
            return ozu::sOk;
        }
        imposed.serId = record->id;
        qel::ValidationMessages messages;
        // The same object is source and result, so the locked values replace the caller's in
        // place; the validation messages are discarded and only the result is returned.
        return qel::tools::UpdateSettings(m_locator.get(), settings, imposed, settings, messages);
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t PolicyStore::IsSyslogEvent(qel::types::EventName::Type, bool&) const {
    // The flag is not written; the asker learns from the result that the policy does not decide
    // this.
    return ozu::eNotFound;
}

result_t PolicyStore::IsUserManageTasksAllowed(bool& start, bool& stop) const {
    start = true;
    stop = true;
    return ozu::sOk;
}

result_t CreatePolicyStore(ozu::IServiceLocator* locator, const std::string& path, PolicyStore** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        ozu::objptr_t<PolicyStore> store(
            new ozu::Object<PolicyStore, ozu::SimpleObjectFactory>(locator, path), false);
        // Loading comes before the store is handed out: a malformed or unreadable file fails the
        // creation, the store is released and *out is not written.
        if (const result_t r = store->Load(); OZU_FAILED(r)) {
            return r;
        }
        *out = store.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t AddPolicyStore(RootLocator& root, ozu::IServiceLocator* locator) {
    ozu::objptr_t<PolicyStore> store;
    result_t result = CreatePolicyStore(locator, DefaultPolicyPath(), store.Ref());
    // A store that could not be loaded is not registered, and its error is returned to the caller.
    if (OZU_SUCCEEDED(result)) {
        result = root.RegisterAs<qel::IPolicyManager, qel::IPolicyProvider>(
            static_cast<qel::IPolicyManager*>(store.get()));
    }
    return result;
}

}  // namespace platform
