#pragma once
// A settings record that a platform component keeps: in memory, and in its own root-only file in the
// form of the platform's settings files (doc/app_settings_xml.md), so that it survives a restart. A
// change is written through a temporary file and a rename before it is taken over, so a failed write
// leaves the record and the file as they were. Any thread may call it.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/object/object.h"
#include "product_bl/app_settings/settings_xml.h"

namespace platform {

template <class T>
class KeptRecord {
public:
    explicit KeptRecord(std::string path) : m_path(std::move(path)) {}

    // Reads the file; a missing one keeps the defaults. sOk or sFalse; eFail for a file that cannot be
    // read or holds a value that does not fit its field.
    result_t Load() {
        std::lock_guard lock(m_mutex);
        return qel::settings_xml::ReadXmlFile(m_path, m_record);
    }

    T Get() const {
        std::lock_guard lock(m_mutex);
        return m_record;
    }

    // change(record) edits a copy, which replaces the record once it is in the file.
    template <class Change>
    result_t Update(Change&& change) {
        try {
            std::lock_guard lock(m_mutex);
            T next = m_record;
            change(next);
            std::error_code ignored;  // a folder that cannot be made shows in the write's own result
            const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
            if (std::filesystem::create_directories(folder, ignored)) {
                std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
            }
            const result_t written = qel::settings_xml::WriteXmlFile(m_path, next, {0600});
            if (OZU_SUCCEEDED(written)) {
                m_record = std::move(next);
            }
            return written;
        } catch (...) {
            return ozu::ManageException();
        }
    }

private:
    const std::string m_path;
    mutable std::mutex m_mutex;
    T m_record;
};

// A new component C (an object over a KeptRecord, with Load) kept at path, loaded, with one reference in
// *out; a file that cannot be read fails with eFail.
template <class C>
result_t CreateLoaded(C** out, const std::string& path) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        ozu::objptr_t<C> component(new ozu::Object<C, ozu::SimpleObjectFactory>(path), false);
        if (const result_t loaded = component->Load(); OZU_FAILED(loaded)) {
            return loaded;
        }
        *out = component.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform
