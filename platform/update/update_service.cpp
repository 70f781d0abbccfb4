/*
 * Keeps the state of product patches in a folder of JSON files, one per patch, and answers
 * approval, listing and update-state calls from them. Records are not cached: ReadRecords parses
 * and checks the whole folder anew, so the helpers that extract ids, states and texts can rely on
 * well-formed input. A change takes m_changing, finds a record, edits its JSON in memory and
 * writes that one file back through WriteRecord. The order of the file names decides which
 * approved or installed record counts as the latest. The functions at the end build the service
 * and register it under its interfaces.
 */
#include "platform/update/update_service.h"

#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/tools/product_paths/install_state.h"
#include "qel_common/types/enum_names.h"

namespace platform {
namespace {

using qel::types::AdditionalName;
using qel::types::EventName;
using qel::types::PatchState;
using qel::types::ProductUpdateStatus;

constexpr char kRecordSuffix[] = ".json";
// Serves both as the fallback of TextIn and as the language in which GetInstalled describes a
// patch, since its callers pass none.
constexpr char kDefaultLanguage[] = "en";

// One placed patch: its file and its record as read.
struct Record {
    // WriteRecord writes the changed JSON back to this same path.
    std::string path;
    Json::Value json;
};

// Turns the exception of a malformed id into false, so that a bad record is refused here and IdOf
// can later parse the same text without a handler of its own.
bool IsGuid(const Json::Value& value) {
    if (!value.isString()) {
        return false;
    }
    try {
        (void)ozu::GuidFromString(value.asString());
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// An object whose members are all texts: the texts of one message by language.
bool IsTexts(const Json::Value& value) {
    // A missing member reads as null through the const operator[] and fails here, so the texts are
    // mandatory, while an empty object passes and later yields empty texts.
    if (!value.isObject()) {
        return false;
    }
    for (const Json::Value& text : value) {
        if (!text.isString()) {
            return false;
        }
    }
    return true;
}

bool IsAgreement(const Json::Value& value) {
    // The object test has to come first, because jsoncpp does not allow a lookup by name in a
    // value such as a number or a text. "accepted" may be absent, which ApprovePatch takes as not
    // accepted, but must not have another type.
    return value.isObject() && IsGuid(value["id"]) && IsTexts(value["text"]) &&
           value["textFile"].isString() && (!value.isMember("accepted") || value["accepted"].isBool());
}

bool IsPatchRecord(const Json::Value& json) {
    // What passes here is what the rest of the code relies on without checking again: the
    // mandatory members exist, and the optional ones have the right type when present.
    if (!json.isObject() || !IsGuid(json["id"]) || !IsTexts(json["description"]) ||
        !IsTexts(json["installQuestion"])) {
        return false;
    }
    // The name is looked up in the enum table first, so that StateOf converts a name that is known
    // to exist.
    if (json.isMember("state") && (!json["state"].isString() || !qel::types::GetEnumNameTables()
                                                                     .Get(qel::types::EnumId::PatchState)
                                                                     .Find(json["state"].asString()))) {
        return false;
    }
    for (const char* agreement : {"eula", "ixaStatement"}) {
        if (json.isMember(agreement) && !IsAgreement(json[agreement])) {
            return false;
        }
    }
    return !json.isMember("approved") || json["approved"].isBool();
}

// REQUIRES: a part whose id has passed IsGuid, since a malformed id throws here.
ozu::guid_t IdOf(const Json::Value& part) {
    return ozu::GuidFromString(part["id"].asString());
}

// A record placed without a state counts as applicable, so a new patch needs no state to be
// offered for installation.
PatchState::Type StateOf(const Json::Value& json) {
    return json.isMember("state") ? qel::types::FromString<PatchState::Type>(json["state"].asString())
                                  : PatchState::Applicable;
}

// The text in the language, else in English, else none.
ozu::types::string8_t TextIn(const Json::Value& texts, const std::string& language) {
    // With texts for "en" and "de", asking for "fr" or for an empty language gives the "en" text.
    // Without "en" the const lookup yields null, which the next line turns into an empty text
    // instead of converting it.
    const Json::Value& text = texts.isMember(language) ? texts[language] : texts[kDefaultLanguage];
    const std::string chosen = text.isString() ? text.asString() : std::string();
    return ozu::types::string8_t(chosen.data(), chosen.size());
}

ozu::optional_t<qel::PatchAgreement> AgreementOf(const Json::Value& json, const char* name,
                                                 const std::string& language) {
    // A record without this member gives an empty optional, which tells the caller that the patch
    // asks for no such agreement. Whether it was accepted is not passed on.
    if (!json.isMember(name)) {
        return {};
    }
    const Json::Value& part = json[name];
    const std::string file = part["textFile"].asString();
    return qel::PatchAgreement{IdOf(part), TextIn(part["text"], language),
                               ozu::types::string8_t(file.data(), file.size())};
}

qel::PatchInfo InfoOf(const Json::Value& json, const std::string& language) {
    qel::PatchInfo info;
    info.id = IdOf(json);
    info.description = TextIn(json["description"], language);
    info.installQuestion = TextIn(json["installQuestion"], language);
    info.eula = AgreementOf(json, "eula", language);
    info.ixaStatement = AgreementOf(json, "ixaStatement", language);
    info.state = StateOf(json);
    return info;
}

// Every record of the folder, in the order of the file names: sOk (no folder is no record); the read's
// failure; 0x80000310 (syntax error) for a file that is no patch record, or for two of one id.
result_t ReadRecords(const std::string& folder, std::vector<Record>& records) {
    // After a failure the vector may hold the records read up to that point, so callers use it
    // only on success.
    records.clear();
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return error == std::errc::no_such_file_or_directory ? ozu::sOk : ozu::eFail;
    }
    std::vector<std::string> paths;
    // A failing increment sets the error and makes the iterator equal to the end, so the loop
    // stops by itself. The check after the loop is what tells a broken listing from a complete
    // one.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        // The suffix has 5 characters without its terminating null, so "a.json" with 6 is taken,
        // while a file named just ".json" is skipped.
        if (name.size() > sizeof(kRecordSuffix) - 1 && name.ends_with(kRecordSuffix)) {
            paths.push_back(entries->path().string());
        }
    }
    if (error) {
        return ozu::eFail;
    }
    // A directory lists its entries in no particular order. The searches for the last approved or
    // installed patch depend on this sort, which compares characters and not numbers: "10.json"
    // comes before "9.json".
    std::sort(paths.begin(), paths.end());
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    for (std::string& path : paths) {
        std::string content;
        // One unreadable file fails the whole read, so no caller works on a list that lacks a
        // patch without knowing it.
        if (const result_t read = qel::tools::ReadProductFile(path, content); OZU_FAILED(read)) {
            return read;
        }
        Record record{std::move(path), {}};
        if (!reader->parse(content.data(), content.data() + content.size(), &record.json, nullptr) ||
            !IsPatchRecord(record.json)) {
            return ozu::eSyntaxError;
        }
        // Ids must be unique, because Find stops at the first match and would leave a second
        // record of the same patch unchanged. The parsed ids are compared, not their texts.
        for (const Record& before : records) {
            if (IdOf(before.json) == IdOf(record.json)) {
                return ozu::eSyntaxError;
            }
        }
        records.push_back(std::move(record));
    }
    return ozu::sOk;
}

// One object behind three interfaces, with no state of its own besides its options and the mutex;
// all that lasts is in the record files. The callbacks in m_options can run while m_changing is
// held, so they must not call back into a method that takes it.
class UpdateService : public ozu::object::Ifaces<qel::IPatchApprover, qel::IPatchInfoProvider,
                                                 qel::IProductUpdateStateProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    UpdateService(ozu::IServiceLocator* locator, UpdateServiceOptions options)
        : m_locator(locator), m_options(std::move(options)) {}

    // Approves and installs in one step: finds the patch, checks its license, then sets approval,
    // statement answer and new state in memory and writes them together. A patch that is already
    // installed does not match the search and gives eNotFound, so it is not installed twice.
    result_t ApprovePatch(const ozu::guid_t& patch, const ozu::optional_t<bool>& ixaAccepted) override {
        const std::lock_guard<std::mutex> lock(m_changing);
        std::vector<Record> records;
        Record* record = nullptr;
        const result_t found = Find(records, record, [&](const Json::Value& json) {
            return IdOf(json) == patch && StateOf(json) == PatchState::Applicable;
        });
        if (OZU_FAILED(found)) {
            return found;
        }
        // The license of a patch is accepted before it may be installed.
        const Json::Value& eula = std::as_const(record->json)["eula"];
        // The lookup goes through a const view because the non-const operator[] would add a null
        // "eula" to a record without one. Written back, that null would fail IsAgreement and make
        // the whole folder unreadable. A patch without a license passes this check.
        if (eula.isObject() && !eula.get("accepted", false).asBool()) {
            return ozu::eInvalidState;
        }
        record->json["approved"] = true;
        // Without an answer from the caller, one that AcceptIxaa stored earlier stays as it is.
        // The member test keeps the assignment from creating a statement that lacks its id and
        // texts.
        if (ixaAccepted.has_value() && record->json.isMember("ixaStatement")) {
            record->json["ixaStatement"]["accepted"] = *ixaAccepted;
        }
        // Published before the write, so that listeners see the start ahead of either outcome.
        Publish(EventName::PatchInstallStarted, qel::types::DangerLevel::Informational,
                AdditionalName::FileName, "");
        record->json["state"] = qel::types::ToString(PatchState::Installed);
        // A failed write is reported by the event alone; the call still returns sOk, so a caller
        // that needs the outcome has to look at the event or at the patch's state.
        if (OZU_FAILED(WriteRecord(*record))) {
            Publish(EventName::PatchInstallError, qel::types::DangerLevel::Error, AdditionalName::FileName,
                    "");
        } else {
            Publish(EventName::ProgramRestartRequired, qel::types::DangerLevel::Informational,
                    AdditionalName::RestartCommand,
                    m_options.restartCommand ? m_options.restartCommand() : InstalledRestartCommand());
        }
        return ozu::sOk;
    }

    result_t AcceptEula(const ozu::guid_t& agreement) override { return Accept("eula", agreement); }
    result_t AcceptIxaa(const ozu::guid_t& statement) override { return Accept("ixaStatement", statement); }

    // Works on the last approved record, whatever its state, where AcceptIxaa looks for a
    // statement by its id.
    result_t AcceptActiveIxaa() override {
        const std::lock_guard<std::mutex> lock(m_changing);
        std::vector<Record> records;
        Record* record = nullptr;
        const result_t found = FindApproved(records, record);
        if (OZU_FAILED(found)) {
            return found;
        }
        // Assigning without this test would create a statement with nothing but "accepted", which
        // IsAgreement rejects at the next read.
        if (!record->json.isMember("ixaStatement")) {
            return ozu::eNotFound;
        }
        record->json["ixaStatement"]["accepted"] = true;
        return WriteRecord(*record);
    }

    result_t GetApprovalInfo(qel::PatchApprovalInfo& info) override {
        const std::lock_guard<std::mutex> lock(m_changing);
        std::vector<Record> records;
        Record* record = nullptr;
        const result_t found = FindApproved(records, record);
        // No approved patch is an ordinary answer here: the caller gets an empty approval and sOk.
        // On other failures info is left untouched.
        if (found == ozu::eNotFound) {
            info = {};
            return ozu::sOk;
        }
        if (OZU_SUCCEEDED(found)) {
            info = {IdOf(record->json), true};
        }
        return found;
    }

    // The empty approval names no patch and is always one of the known; any other sets the approval
    // of the patch it names.
    result_t SetApprovalInfo(const qel::PatchApprovalInfo& info) override {
        // Returns before the lock and the folder are touched, so this succeeds even when the
        // records cannot be read. An empty id with approved set goes on to the search like any
        // other id.
        if (info.patchId == ozu::guid_t{} && !info.approved) {
            return ozu::sOk;
        }
        const std::lock_guard<std::mutex> lock(m_changing);
        std::vector<Record> records;
        Record* record = nullptr;
        const result_t found =
            Find(records, record, [&](const Json::Value& json) { return IdOf(json) == info.patchId; });
        if (OZU_FAILED(found)) {
            return found;
        }
        // The approvals of other patches stay as they are, so several can be approved at once;
        // FindApproved then picks the last of them.
        record->json["approved"] = info.approved;
        return WriteRecord(*record);
    }

    result_t GetPatchList(ozu::types::vector_t<qel::PatchInfo>& patches,
                          const ozu::types::string8_t& language) const override {
        std::vector<Record> records;
        const result_t read = ReadRecords(m_options.folder, records);
        if (OZU_FAILED(read)) {
            return read;
        }
        const std::string wanted(language.data(), language.size());
        // Built aside and moved over at the end, so that patches keeps its old content when the
        // read fails.
        ozu::types::vector_t<qel::PatchInfo> listed;
        for (const Record& record : records) {
            listed.push_back(InfoOf(record.json, wanted));
        }
        patches = std::move(listed);
        return ozu::sOk;
    }

    // The last installed patch of the records, and the one installed before it.
    result_t GetActivePatch(qel::PatchInfo& patch) const override { return GetInstalled(0, patch); }
    result_t GetPreviousPatch(qel::PatchInfo& patch) const override { return GetInstalled(1, patch); }

    // A record that cannot be read: PatchFilesCorrupted; else an applicable patch: UpdateDownloaded;
    // else a failed one: UpdateFailed; else an installed one: UpdateInstalled; else NoUpdatesAvailable.
    result_t GetProductUpdateState(qel::ProductUpdateState& state) const override {
        std::vector<Record> records;
        state = {};
        // Whatever the reason of the failed read, it becomes a state and not an error of the call.
        if (OZU_FAILED(ReadRecords(m_options.folder, records))) {
            state.state = ProductUpdateStatus::PatchFilesCorrupted;
            return ozu::sOk;
        }
        auto any = [&](PatchState::Type wanted) {
            return std::any_of(records.begin(), records.end(),
                               [&](const Record& record) { return StateOf(record.json) == wanted; });
        };
        // The order of the tests sets the priority: with one installed and one applicable patch
        // the answer is UpdateDownloaded. An empty list fails all three tests and ends at
        // NoUpdatesAvailable.
        state.state = any(PatchState::Applicable)      ? ProductUpdateStatus::UpdateDownloaded
                      : any(PatchState::InstallFailed) ? ProductUpdateStatus::UpdateFailed
                      : any(PatchState::Installed)     ? ProductUpdateStatus::UpdateInstalled
                                                       : ProductUpdateStatus::NoUpdatesAvailable;
        return ozu::sOk;
    }

private:
    // The records, with the first one that matches: sOk, 0x8000004C when none does, or the read's failure.
    template <class Match>
    result_t Find(std::vector<Record>& records, Record*& record, Match&& match) const {
        const result_t read = ReadRecords(m_options.folder, records);
        if (OZU_FAILED(read)) {
            return read;
        }
        const auto found = std::find_if(records.begin(), records.end(),
                                        [&](const Record& candidate) { return match(candidate.json); });
        if (found == records.end()) {
            return ozu::eNotFound;
        }
        // Points into records, so the caller must keep that vector alive and unchanged in size for
        // as long as it uses the record.
        record = &*found;
        return ozu::sOk;
    }

    // The last record of an approved patch.
    result_t FindApproved(std::vector<Record>& records, Record*& record) const {
        const result_t read = ReadRecords(m_options.folder, records);
        if (OZU_FAILED(read)) {
            return read;
        }
        // Searches from the back, so of two approved records the one with the later file name
        // wins.
        const auto found = std::find_if(records.rbegin(), records.rend(), [](const Record& candidate) {
            return candidate.json.get("approved", false).asBool();
        });
        if (found == records.rend()) {
            return ozu::eNotFound;
        }
        record = &*found;
        return ozu::sOk;
    }

    // Marks the agreement of that id accepted in the patch that asks for it.
    result_t Accept(const char* part, const ozu::guid_t& agreement) {
        const std::lock_guard<std::mutex> lock(m_changing);
        std::vector<Record> records;
        Record* record = nullptr;
        // The member test guards IdOf, which needs a part that exists. If two patches ask for the
        // same agreement, the first by file name is marked.
        const result_t found = Find(records, record, [&](const Json::Value& json) {
            return json.isMember(part) && IdOf(json[part]) == agreement;
        });
        if (OZU_FAILED(found)) {
            return found;
        }
        record->json[part]["accepted"] = true;
        return WriteRecord(*record);
    }

    // The installed patch `back` places before the last one.
    result_t GetInstalled(size_t back, qel::PatchInfo& patch) const {
        std::vector<Record> records;
        const result_t read = ReadRecords(m_options.folder, records);
        if (OZU_FAILED(read)) {
            return read;
        }
        for (auto record = records.rbegin(); record != records.rend(); ++record) {
            // The counter goes down for installed records alone, because && skips it for the
            // others. With a installed, b applicable and c installed, back = 1 passes c, ignores b
            // and returns a.
            if (StateOf(record->json) == PatchState::Installed && back-- == 0) {
                patch = InfoOf(record->json, kDefaultLanguage);
                return ozu::sOk;
            }
        }
        return ozu::eNotFound;
    }

    // The installation goes on whether or not it is told.
    void Publish(EventName::Type type, qel::types::DangerLevel::Type level, AdditionalName::Type field,
                 const std::string& value) const {
        qel::Event event(type, level, qel::types::Initiator::Product);
        (void)event.AddData(field, value);
        (void)qel::PublishEvent(m_locator, std::move(event));
    }

    result_t WriteRecord(const Record& record) const {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "  ";
        // The whole JSON value is written, so members that this code does not know survive a
        // change.
        const std::string content = Json::writeString(builder, record.json) + "\n";
        return m_options.write ? m_options.write(record.path, content)
                               : qel::tools::WriteProductFile(record.path, content, {.created = 0600});
    }

    ozu::IServiceLocator* m_locator;  // not counted: the locator outlives its components
    const UpdateServiceOptions m_options;
    // Held from the read to the write of a change; otherwise two changes could start from the same
    // content and the later write would drop the earlier one.
    std::mutex m_changing;
};

bool IsSystemdRunning() {
    std::error_code error;
    // The link names the executable of process 1, for example /usr/lib/systemd/systemd. If it
    // cannot be read, the error overload gives an empty path instead of throwing, and the answer
    // is false.
    return std::filesystem::read_symlink("/proc/1/exe", error).string().find("systemd") != std::string::npos;
}

}  // namespace

std::string PatchRecordsFolder() {
    return qel::install::kPatchesDirectory.c_str();
}

std::string InstalledRestartCommand() {
    try {
        // A missing upgrade record and an empty command both fall through to the init system's
        // command below.
        if (const auto upgrade = qel::tools::ReadUpgradeInfo(); upgrade && !upgrade->RestartCommand.empty()) {
            return std::string(upgrade->RestartCommand.c_str());
        }
    } catch (const std::exception&) {
        // A malformed upgrade.ini names no command.
    }
    return IsSystemdRunning() ? "systemctl restart vorn.service" : "service vorn restart";
}

result_t CreateUpdateService(ozu::IServiceLocator* locator, UpdateServiceOptions options,
                             qel::IPatchApprover** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    // Exceptions from the construction are turned into a result code here, and *out is not written
    // in that case.
    try {
        ozu::objptr_t<qel::IPatchApprover> service(
            new ozu::Object<UpdateService, ozu::SimpleObjectFactory>(locator, std::move(options)), false);
        *out = service.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t AddUpdateServices(RootLocator& root, ozu::IServiceLocator* locator, UpdateServiceOptions options) {
    ozu::objptr_t<qel::IPatchApprover> approver;
    result_t result = CreateUpdateService(locator, std::move(options), approver.Ref());
    if (OZU_SUCCEEDED(result)) {
        result = root.Register(approver);
    }
    // Each step runs only while result is still a success, so the first failure skips the
    // remaining registrations and is what the caller gets.
    for (const ozu::iid_t iid :
         {ozu::IidOf<qel::IPatchInfoProvider>(), ozu::IidOf<qel::IProductUpdateStateProvider>()}) {
        ozu::objptr_t<ozu::IObject> view;
        if (OZU_SUCCEEDED(result)) {
            // The pointer is asked for by interface id because an object with several interface
            // bases has a different address for each of them; the approver's own pointer would be
            // wrong under these ids.
            result = approver->QueryInterface(iid, reinterpret_cast<void**>(view.Ref()));
        }
        if (OZU_SUCCEEDED(result)) {
            result = root.Register(iid, 0, view.get());
        }
    }
    return result;
}

}  // namespace platform
