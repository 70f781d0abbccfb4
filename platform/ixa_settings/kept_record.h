#pragma once
// A settings record that a platform component keeps: in memory, and in its own root-only file in the
// form of the platform's settings files (doc/app_settings_xml.md), read and written the product's way
// (qel_common/tools/product_files), so that it survives a restart. A damaged file gives way to its last
// good copy or the defaults and is reported. A change is written through a temporary file and a rename
// before it is taken over, so a failed write leaves the record and the file as they were. Any thread
// may call it.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/object/object.h"
#include "qel_common/tools/settings_xml/settings_xml.h"

namespace platform {

template <class T>
class KeptRecord {
public:
    // tracer (may be null) traces the file's troubles.
    KeptRecord(std::string path, ozu::ITracer* tracer) : m_path(std::move(path)), m_tracer(tracer) {}

    // Reads the file (LoadXmlFile): sOk when a file was taken, sFalse when the defaults stay.
    result_t Load() {
        std::lock_guard lock(m_mutex);
        return qel::settings_xml::LoadXmlFile(m_tracer.get(), m_path, m_record);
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
            const result_t written = qel::settings_xml::WriteXmlFile(m_path, next, m_tracer.get(), {0600});
            if (OZU_SUCCEEDED(written)) {
                m_record = std::move(next);
            }
            return written;
        } catch (...) {
            return ozu::ManageException(m_tracer.get(), nullptr);
        }
    }

private:
    const std::string m_path;
    const ozu::objptr_t<ozu::ITracer> m_tracer;
    mutable std::mutex m_mutex;
    T m_record;
};

// A new component C (an object over a KeptRecord, made from the path and the tracer, with Load) kept at
// path, loaded, with one reference in *out.
template <class C>
result_t CreateLoaded(C** out, const std::string& path, ozu::ITracer* tracer) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        ozu::objptr_t<C> component(new ozu::Object<C, ozu::SimpleObjectFactory>(path, tracer), false);
        if (const result_t loaded = component->Load(); OZU_FAILED(loaded)) {
            return loaded;
        }
        *out = component.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(tracer, nullptr);
    }
}

}  // namespace platform
