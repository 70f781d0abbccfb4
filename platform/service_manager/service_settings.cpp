/*
 * Keeps one serialized structure per service class in a key-value store, with one mutex ordering
 * the calls. A caller reads the settings together with their revision and passes that revision
 * back when writing; a write based on an older revision is refused, so one caller cannot silently
 * overwrite another's change. FlushSettings then saves the store. Close drops the store, after
 * which valid calls answer eNotReady.
 */
#include "platform/service_manager/service_settings.h"

#include <cstdio>
#include <string>

#include "ozu/containers/allocator.h"
#include "ozu/exceptions/manage_exception.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/types/result_codes.h"

namespace platform {
namespace {

// True when the holder has both a structure and its type description; the methods below
// dereference both without further checks.
bool IsHeld(const ozu::any_struct_t* settings) {
    return settings != nullptr && settings->get() != nullptr && settings->meta() != nullptr;
}

// A structure of the holder's type in memory of allocator, destroyed and freed with it.
class Scratch {
public:
    // The initializer of m_object uses m_meta, so m_meta must stay declared before it. CreateCopy
    // may give null, which the user of the copy has to test through get().
    Scratch(const ozu::any_struct_t& like, ozu::IAllocator* allocator)
        : m_meta(like.meta()),
          m_allocator(allocator),
          m_object(m_meta->helper->CreateCopy(like.get(), allocator)) {}
    ~Scratch() {
        if (m_object != nullptr) {
            m_meta->helper->Destroy(m_object);
            m_allocator->Free(m_object);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    void* get() const { return m_object; }

private:
    const ozu::SerObjMetaInfo* m_meta;
    ozu::IAllocator* m_allocator;
    void* m_object;
};

}  // namespace

// Pads the id to 8 lowercase hex digits: 0x1a2b gives service-settings/00001a2b. That is 25
// characters, so the buffer also has room for the terminator.
std::string ServiceSettingsKey(uint32_t serviceClassId) {
    char key[32];
    std::snprintf(key, sizeof key, "service-settings/%08x", serviceClassId);
    return key;
}

ServiceSettings::ServiceSettings(ozu::IServiceLocator* root, KeyValueStore& store, bool save)
    : m_root(root), m_store(&store), m_save(save) {}

result_t ServiceSettings::ReadServiceSettings(uint32_t serviceClassId, ozu::any_struct_t* settings,
                                              uint32_t* revision) {
    if (!IsHeld(settings) || revision == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        std::lock_guard lock(m_mutex);
        if (m_store == nullptr) {
            return ozu::eNotReady;
        }
        // With nothing stored, the caller's structure keeps its contents and the call still
        // succeeds with the current revision.
        if (const auto stored = m_store->Get(ServiceSettingsKey(serviceClassId))) {
            // Declared before the scratch copy so that it is released after it: the copy's
            // destructor still needs the allocator.
            ozu::objptr_t<ozu::IAllocator> allocator;
            if (const result_t r = ozu::GetInterface(m_root, allocator.Ref()); OZU_FAILED(r)) {
                return r;
            }
            // Read into a copy, so that refused bytes leave the caller's structure as it was.
            const Scratch read(*settings, allocator.get());
            if (read.get() == nullptr) {
                return ozu::eOutOfMemory;
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(stored->data());
            const result_t r = qel::tools::AnyFromBlob(m_root, {bytes, bytes + stored->size()},
                                                       ozu::anydescrptr_t{read.get(), settings->meta()});
            if (OZU_FAILED(r)) {
                return r;
            }
            settings->meta()->helper->Assign(read.get(), settings->get());
        }
        *revision = RevisionOf(serviceClassId);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_root, "Cannot read service settings: ");
    }
}

result_t ServiceSettings::WriteServiceSettings(uint32_t serviceClassId, uint32_t flags,
                                               ozu::any_struct_t* settings, uint32_t revision) {
    if (!IsHeld(settings) || flags != kStoreSettings) {
        return ozu::eInvalidArgument;
    }
    try {
        std::lock_guard lock(m_mutex);
        if (m_store == nullptr) {
            return ozu::eNotReady;
        }
        if (!m_save) {
            return ozu::eAccessDenied;
        }
        // Starts at 0 for a class not seen before. If two callers both read revision 0, the first
        // write succeeds and makes it 1; the second still passes 0 and gets
        // eServiceSettingsChanged.
        uint32_t& current = RevisionOf(serviceClassId);
        if (revision != current) {
            return qel::eServiceSettingsChanged;
        }
        // Serialized before the store is touched, so a failure here leaves the old settings and
        // the revision in place.
        ozu::types::blob_t bytes;
        if (const result_t r =
                qel::tools::AnyToBlob(m_root, ozu::anydescrptr_t{settings->get(), settings->meta()}, bytes);
            OZU_FAILED(r)) {
            return r;
        }
        m_store->Set(ServiceSettingsKey(serviceClassId),
                     std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        ++current;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_root, "Cannot write service settings: ");
    }
}

result_t ServiceSettings::FlushSettings() {
    std::lock_guard lock(m_mutex);
    if (m_store == nullptr) {
        return ozu::eNotReady;
    }
    return m_save ? m_store->Save() : ozu::eAccessDenied;
}

void ServiceSettings::Close() {
    std::lock_guard lock(m_mutex);
    m_store = nullptr;
    m_root = nullptr;
}

}  // namespace platform
