/*
 * Turns a TaskStore into one checksummed file and back. Saving serializes the record, puts the
 * magic and the hash in front and hands the whole to the settings file writer; loading passes
 * ParseStore as the test of a content, which checks the hash, the record and then each task's
 * settings. Those settings are records nested as bytes and rebuilt through the type id they carry,
 * so the store's and the settings' records must be registered before a load. The reading functions
 * fill a local object first and replace the caller's only on success.
 */
#include "platform/task_manager/task_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ozu/containers/allocator.h"
#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/tools/product_files/product_files.h"

namespace platform::task_manager {

// The store as files held it before the accounts.
struct TaskStoreWithoutAccounts {
    std::uint64_t nextTaskId = 0;
    std::uint64_t nextRuntimeTaskId = 0;
    ozu::types::vector_t<StoredTask> tasks;
};

}  // namespace platform::task_manager

template <>
struct ozu::meta::Described<platform::task_manager::TaskStoreWithoutAccounts> {
    using T = platform::task_manager::TaskStoreWithoutAccounts;
    // Files from before the accounts carry this id, so it must keep its value and differ from
    // TaskStore's: that difference leads ParseStore to the older layout.
    static constexpr ozu::types::serid_t kId = 0x7A5C0002;
    static constexpr const char* kName = "platform::task_manager::TaskStoreWithoutAccounts";
    static constexpr auto kFields = std::tuple{
        OZU_META_FIELD(T, nextTaskId), OZU_META_FIELD(T, nextRuntimeTaskId), OZU_META_FIELD(T, tasks)};
};

namespace platform::task_manager {
namespace {

ozu::types::const_blob_range_t Range(std::string_view bytes) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return {begin, begin + bytes.size()};
}

// The file: this magic, the FNV-1a hash of the store's bytes (8 bytes, little-endian), the bytes. A file
// without the magic is one of before the hash, read as the bytes alone.
constexpr std::string_view kMagic = "VTASKS01";
constexpr std::size_t kHeaderSize = kMagic.size() + sizeof(std::uint64_t);

// Every change of a single byte changes it: each step is a bijection of the running value.
std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Where char is signed, a byte 0x80 without the cast would be sign-extended and flip the
        // upper bits too, so the hash would depend on the platform. The product wraps modulo 2^64.
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL;
    }
    return hash;
}

// Shifts rather than a memory copy make the text the same on hosts of either byte order: 0x0102
// becomes the bytes 02 01 and six zeros.
std::string HashText(std::uint64_t hash) {
    std::string text(sizeof(hash), '\0');
    for (std::size_t i = 0; i < sizeof(hash); ++i) {
        text[i] = static_cast<char>((hash >> (8 * i)) & 0xff);
    }
    return text;
}

// The store that the file's content holds: true, or false with the reason.
bool ParseStore(ozu::IServiceLocator* locator, const std::string& content, TaskStore& store,
                std::string& reason) {
    std::string_view bytes = content;
    if (bytes.starts_with(kMagic)) {
        // Catches contents of 8 to 15 bytes. It must come before the substr below, which throws
        // when its start lies past the end; at exactly 16 bytes the body is empty and goes on to
        // the hash test.
        if (bytes.size() < kHeaderSize) {
            reason = "it is cut short";
            return false;
        }
        const std::string_view body = bytes.substr(kHeaderSize);
        if (bytes.substr(kMagic.size(), sizeof(std::uint64_t)) != HashText(Fnv1a(body))) {
            reason = "its content does not match its checksum";
            return false;
        }
        bytes = body;
    }
    TaskStore loaded;
    result_t result = qel::tools::AnyFromBlob(locator, Range(bytes), ozu::make_anydescrptr(locator, loaded));
    // Only a record of another type leads to the second attempt; any other failure stands. The old
    // fields move over by position and the accounts start empty.
    if (result == ozu::eInvalidType) {
        TaskStoreWithoutAccounts old;
        result = qel::tools::AnyFromBlob(locator, Range(bytes), ozu::make_anydescrptr(locator, old));
        loaded = {old.nextTaskId, old.nextRuntimeTaskId, std::move(old.tasks), {}};
    }
    // Each task's settings must read too, or the task would come back without them.
    for (const StoredTask& task : loaded.tasks) {
        // Read only as a test and thrown away. Once result holds a failure the remaining tasks are
        // skipped, so the reason names the first one.
        ozu::any_struct_t settings;
        if (OZU_SUCCEEDED(result)) {
            result = SettingsFromBlob(locator, task.settings, settings);
        }
    }
    if (OZU_FAILED(result)) {
        reason = "it is not a whole store of tasks: " + std::string(ozu::ResultCodeToText(result));
        return false;
    }
    store = std::move(loaded);
    return true;
}

}  // namespace

// The first failure, that of the provider lookup included, stops further registrations and is
// returned; those already made are not taken back.
result_t RegisterTaskStoreMetaInfo(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    result_t result = ozu::GetInterface(locator, provider.Ref());
    for (const ozu::SerObjMetaInfo* info :
         {&ozu::meta::MetaInfoOf<qel::settings::TaskSchedule>(), &ozu::meta::MetaInfoOf<StoredTask>(),
          &ozu::meta::MetaInfoOf<TaskAccount>(), &ozu::meta::MetaInfoOf<TaskStore>(),
          &ozu::meta::MetaInfoOf<TaskStoreWithoutAccounts>()}) {
        if (OZU_SUCCEEDED(result)) {
            result = provider->RegisterMetaInfo(info);
        }
    }
    return OZU_FAILED(result) ? result : ozu::sOk;
}

result_t LoadTaskStore(ozu::IServiceLocator* locator, const std::string& path, TaskStore& store) {
    ozu::objptr_t<ozu::ITracer> tracer;
    (void)ozu::GetInterface(locator, tracer.Ref());
    TaskStore loaded;
    const result_t result = qel::tools::LoadSettingsFile(
        tracer.get(), path, [&](const std::string& content, std::string& reason) {
            return ParseStore(locator, content, loaded, reason);
        });
    if (result != ozu::sOk) {
        // No file, or a damaged one (put aside and reported) without a good copy.
        return ozu::eFileNotFound;
    }
    store = std::move(loaded);
    return ozu::sOk;
}

result_t SaveTaskStore(ozu::IServiceLocator* locator, const std::string& path, const TaskStore& store) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // create_directories returns true only when it made the folder, so the mode of an existing one
    // is left alone. A bare file name has no parent and skips this.
    if (!folder.empty() && std::filesystem::create_directories(folder, error)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    ozu::types::blob_t bytes;
    const result_t result = qel::tools::AnyToBlob(locator, ozu::make_anydescrptr(locator, store), bytes);
    if (OZU_FAILED(result)) {
        return result;
    }
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string content;
    content.reserve(kHeaderSize + body.size());
    // ParseStore relies on this order and on the hash covering the body alone. A body of 100 bytes
    // gives a file of 116.
    content.append(kMagic).append(HashText(Fnv1a(body))).append(body);
    ozu::objptr_t<ozu::ITracer> tracer;
    (void)ozu::GetInterface(locator, tracer.Ref());
    return qel::tools::WriteSettingsFile(tracer.get(), path, content, {.created = 0600});
}

result_t SettingsToBlob(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings,
                        ozu::types::blob_t& blob) {
    // Missing settings become an empty blob, which SettingsFromBlob turns back into empty
    // settings, so their absence survives a save and a load.
    if (settings.get() == nullptr || settings.meta() == nullptr) {
        blob.clear();
        return ozu::sOk;
    }
    return qel::tools::AnyToBlob(locator, ozu::anydescrptr_t{settings.get(), settings.meta()}, blob);
}

result_t SettingsFromBlob(ozu::IServiceLocator* locator, const ozu::types::blob_t& blob,
                          ozu::any_struct_t& settings) {
    ozu::types::serid_t id = 0;
    if (blob.empty()) {
        settings.reset();
        return ozu::sOk;
    }
    // One byte precedes the id, hence the offset 1 below; a shorter blob could not supply a whole
    // id. memcpy is used because that address need not be aligned.
    if (blob.size() < 1 + sizeof(id)) {
        return ozu::eInvalidSize;
    }
    std::memcpy(&id, blob.data() + 1, sizeof(id));
    ozu::objptr_t<ozu::IAllocator> allocator;
    if (const result_t result = ozu::GetInterface(locator, allocator.Ref()); OZU_FAILED(result)) {
        return result;
    }
    const ozu::SerObjMetaInfo& meta = ozu::detail::GetSerObjDescriptor(locator, id);
    void* object = meta.helper->CreateCopy(nullptr, allocator.get());
    if (object == nullptr) {
        return ozu::eOutOfMemory;
    }
    ozu::any_struct_t read;
    // read takes ownership before anything is parsed, so a failed read releases the object on
    // return and settings keeps its old value.
    read.attach(object, &meta, allocator.Detach());
    const result_t result = qel::tools::AnyFromBlob(
        locator, ozu::types::const_blob_range_t(blob.data(), blob.data() + blob.size()),
        ozu::anydescrptr_t{object, &meta});
    if (OZU_SUCCEEDED(result)) {
        settings = std::move(read);
    }
    return result;
}

}  // namespace platform::task_manager
