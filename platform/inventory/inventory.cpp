/*
 * Builds a list of the files that match the scan settings and keeps it on disk as one file: a
 * fixed eight-byte mark, then the encoded list. Visit opens and hashes each path through Examine
 * and adds the wanted ones to the collector's list; Finish dates that list and moves it to the
 * recorder, so it comes after the last Visit. Record numbers the applications and replaces the
 * file. The read methods keep no copy in memory: each call loads and decodes the file again, and
 * the store's mutex keeps its own reads and writes of the file apart.
 */
#include "platform/inventory/inventory.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "install/install_paths.h"
#include "ozu/fs/unique_fd.h"
#include "ozu/text/convert.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "platform/transport/plain_values.h"
#include "qel_common/protection/protection_records.h"
#include "qel_common/settings/inventory_scan_settings.h"
#include "qel_common/tools/product_files/product_files.h"

namespace platform {
namespace {

constexpr char kMagic[] = "VINVEN01";
// The array ends with a zero byte that is not part of the mark, so 9 - 1 = 8 bytes are written and
// compared.
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
// The 100-nanosecond ticks between the Windows file-time epoch and the POSIX epoch: 11,644,473,600
// seconds times 10,000,000.
constexpr std::int64_t kPosixEpochInTicks = 116'444'736'000'000'000;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

// The kind, size and SHA-256 of a regular file, read without following a link; false when it cannot
// be read whole.
bool Examine(const std::string& path, std::uint32_t& format, bool& executable, std::uint64_t& size,
             std::string& digest) {
    // O_NOFOLLOW makes the open fail on a final symbolic link, and O_NONBLOCK keeps it from
    // waiting for a writer when the path is a FIFO. The type is checked with fstat on the open
    // descriptor, so the check and the reads concern the same file even if the path is replaced
    // meanwhile.
    const ozu::filesystem::UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // One execute bit for owner, group or others is enough: mode 0640 gives false, 0641 gives
    // true.
    executable = (info.st_mode & 0111) != 0;
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return false;
    }
    unsigned char buffer[1 << 16];
    unsigned char head[4] = {};
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        // A read may return fewer bytes than asked for, so the first four are gathered across
        // reads: after a first read of 3 bytes, the next adds at most 4 - 3 = 1 byte at head + 3.
        if (total < sizeof head) {
            std::memcpy(head + total, buffer, std::min<std::size_t>(sizeof head - total, count));
        }
        total += static_cast<std::uint64_t>(count);
        EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(count));
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), sum, &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    digest.clear();
    for (unsigned int i = 0; i < length; ++i) {
        digest += kDigits[sum[i] >> 4];
        digest += kDigits[sum[i] & 0x0F];
    }
    // The size is the count of bytes hashed, not st_size, so size and digest describe the same
    // content even if the file grew after fstat.
    size = total;
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the \x7f escape. Only the leading bytes decide, not the file name or the execute bits; an
    // empty file is kUnknown.
    format = total >= 4 && std::memcmp(head,
                                       "\x7f"
                                       "ELF",
                                       4) == 0
                 ? qel::file_format::kElfExecutable
             : total >= 2 && head[0] == '#' && head[1] == '!' ? qel::file_format::kScript
                                                              : qel::file_format::kUnknown;
    return true;
}

ozu::types::string16_t Utf16(const std::string& text) {
    ozu::types::string16_t converted;
    (void)ozu::text::Utf8ToUtf16({text.data(), text.data() + text.size()}, converted, 0);
    return converted;
}

}  // namespace

InventoryCollector::InventoryCollector(const ozu::any_struct_t& settings) {
    // When the cast gives nothing, the three switches keep their defaults, all true, and the
    // collector takes every kind it knows.
    if (const auto* inventory = ozu::anydescrptr_cast<qel::settings::InventoryScanSettings>(settings)) {
        m_binaries = inventory->scanBinaries;
        m_scripts = inventory->scanScripts;
        m_allExecutable = inventory->scanAllExecutable;
    }
}

void InventoryCollector::Visit(const std::string& path) {
    std::uint32_t format = qel::file_format::kUnknown;
    bool executable = false;
    std::uint64_t size = 0;
    std::string digest;
    if (!Examine(path, format, executable, size, digest)) {
        return;
    }
    // One matching switch is enough. An ELF file without execute bits passes through m_binaries,
    // and an executable script passes through m_allExecutable even when m_scripts is off. The test
    // needs what Examine found, so unwanted files are read whole as well.
    const bool wanted = (m_binaries && format == qel::file_format::kElfExecutable) ||
                        (m_scripts && format == qel::file_format::kScript) || (m_allExecutable && executable);
    if (!wanted) {
        return;
    }
    // The id stays unset here, because Record numbers the whole list at once.
    qel::ApplicationInfo application;
    application.path = Utf16(path);
    application.hash = Utf16(digest);
    application.fileFormat = format;
    application.size = size;
    m_found.applications.push_back(std::move(application));
}

result_t InventoryCollector::Finish(ozu::IServiceLocator* locator) {
    ozu::objptr_t<IInventoryRecorder> recorder;
    // The recorder is looked up before the list is touched, so a failure here leaves what was
    // found in place. After the move below the collector no longer holds its list.
    const result_t found = ozu::GetInterface(locator, recorder.Ref());
    if (OZU_FAILED(found)) {
        return found;
    }
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // One second after the POSIX epoch is 1,000,000,000 ns / 100 = 10,000,000 ticks, plus the
    // distance between the epochs.
    m_found.inventoryTime = now.count() / 100 + kPosixEpochInTicks;
    return recorder->Record(std::move(m_found));
}

InventoryStore::InventoryStore(std::string path) : m_path(std::move(path)) {}

result_t InventoryStore::GetApplicationList(qel::ApplicationList& list) const {
    std::string bytes;
    {
        // The lock covers only the file access; decoding works on this call's own bytes and needs
        // none.
        std::lock_guard lock(m_mutex);
        const result_t read = qel::tools::ReadProductFile(m_path, bytes);
        if (read == ozu::eFileNotFound) {
            list = qel::ApplicationList{};
            return ozu::sOk;
        }
        if (OZU_FAILED(read)) {
            return read;
        }
    }
    qel::ApplicationList stored;
    // The size test comes first so that memcmp stays within the bytes read. A file of exactly 8
    // bytes passes it and gives the decoder an empty range. Decoding fills a local, so the
    // caller's list is unchanged on failure.
    if (bytes.size() < kMagicSize || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0 ||
        OZU_FAILED(transport::DecodePlainValue(
            reinterpret_cast<const std::uint8_t*>(bytes.data()) + kMagicSize,
            reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size(), stored))) {
        return ozu::eSyntaxError;
    }
    list = std::move(stored);
    return ozu::sOk;
}

result_t InventoryStore::GetApplicationInfo(const qel::ApplicationId& id, qel::ApplicationInfo& info) const {
    qel::ApplicationList list;
    const result_t result = GetApplicationList(list);
    if (OZU_FAILED(result)) {
        return result;
    }
    // The list is this call's own copy, so the match can be moved out of it. Without a match, info
    // stays as it was.
    for (qel::ApplicationInfo& application : list.applications) {
        if (application.id == id) {
            info = std::move(application);
            return ozu::sOk;
        }
    }
    return ozu::eNotFound;
}

result_t InventoryStore::GetApplicationIdList(std::uint64_t first, std::uint64_t count,
                                              ozu::types::vector_t<long unsigned int>& ids) const {
    qel::ApplicationList list;
    const result_t result = GetApplicationList(list);
    if (OZU_FAILED(result)) {
        return result;
    }
    ozu::types::vector_t<long unsigned int> chosen;
    // first is a position counted from 0, not an id: in a stored list of five, first 2 and count 2
    // give the ids 3 and 4. A first past the end gives an empty result and sOk.
    for (std::uint64_t i = first; i < list.applications.size() && chosen.size() < count; ++i) {
        chosen.push_back(list.applications[i].id);
    }
    ids = std::move(chosen);
    return ozu::sOk;
}

result_t InventoryStore::Record(qel::ApplicationList list) {
    // Ids already in the list are overwritten. They hold only within one inventory: the same file
    // may get another id in the next.
    qel::ApplicationId next = 1;
    for (qel::ApplicationInfo& application : list.applications) {
        application.id = next++;
    }
    // The mark has to be in the buffer before encoding, since the reader expects the encoded list
    // right behind it.
    std::vector<std::uint8_t> bytes(kMagic, kMagic + kMagicSize);
    const result_t encoded = transport::EncodePlainValue(list, bytes);
    if (OZU_FAILED(encoded)) {
        return encoded;
    }
    std::lock_guard lock(m_mutex);
    return qel::tools::WriteProductFile(
        m_path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        {.created = 0600});
}

std::string InventoryPath() {
    return qel::install::kInventoryStore.c_str();
}

result_t CreateInventoryStore(std::string path, qel::IInventoryInfoProvider** out) {
    *out = new ozu::Object<InventoryStore, ozu::SimpleObjectFactory>(std::move(path));
    return ozu::sOk;
}

}  // namespace platform
