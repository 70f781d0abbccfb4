/*
 * Writes or removes the blob file and then publishes an event about it, both under m_mutex, so
 * that events are published in the order of the changes. The file operation decides the result; a
 * failed publication is traced and does not undo the change. The manager holds no copy of the blob
 * or of its state, so the file itself tells whether one is installed.
 */
#include "platform/monitoring_agent/blob_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/fs/unique_fd.h"
#include "platform/monitoring_agent/agent_information.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/tools/product_files/product_files.h"

namespace platform {
namespace {

ozu::objptr_t<ozu::ITracer> TracerOf(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::ITracer> tracer;
    // A tracer that cannot be had is no error: the result is dropped and the pointer stays null.
    if (locator != nullptr) {
        (void)ozu::GetInterface(locator, tracer.Ref());
    }
    return tracer;
}

}  // namespace

MdrBlobManager::MdrBlobManager(ozu::IServiceLocator* locator, std::string path)
    : m_locator(locator), m_tracer(TracerOf(locator)), m_path(std::move(path)) {}

result_t MdrBlobManager::InstallBlob(const ozu::types::const_blob_range_t& blob,
                                     const qel::InitiatorInfo& initiator) {
    // An empty blob is refused before the lock is taken and before the installed file is touched;
    // it does not count as a removal.
    if (blob.empty()) {
        return ozu::eInvalidArgument;
    }
    try {
        std::lock_guard lock(m_mutex);
        std::error_code ignored;  // a folder that cannot be made shows in the write's own result
        const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
        // True only when this call made the folder, so owner_all (0700) is set on a new folder and
        // an existing one keeps its mode.
        if (std::filesystem::create_directories(folder, ignored)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
        }
        const std::string_view bytes(reinterpret_cast<const char*>(blob.data()), blob.size());
        if (const result_t written =
                OZU_TRACE_CHECK_RESULT(m_tracer.get(), qel::tools::WriteProductFile(m_path, bytes, {0600}),
                                       "Cannot install the monitoring agent's blob");
            OZU_FAILED(written)) {
            return written;
        }
        Announce(qel::types::EventName::MDRBlobLoaded, initiator);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), nullptr);
    }
}

result_t MdrBlobManager::UninstallBlob(const qel::InitiatorInfo& initiator) {
    try {
        std::lock_guard lock(m_mutex);
        const std::filesystem::path path(m_path);
        const ozu::filesystem::UniqueFd folder(qel::tools::OpenProductDirectory(path.parent_path().c_str()));
        // Either step may report ENOENT: a missing folder and a missing file both mean that there
        // is nothing to remove, which gives sFalse and no event. errno is read straight
        // afterwards, because a call placed in between could overwrite it.
        if (folder.Get() < 0 || ::unlinkat(folder.Get(), path.filename().c_str(), 0) != 0) {
            if (errno == ENOENT) {
                return ozu::sFalse;
            }
            const result_t failure = ozu::ResultFromErrno(errno);
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), "::unlinkat(folder.Get(), path.filename().c_str(), 0)",
                                    failure, "Cannot remove the monitoring agent's blob");
            return failure;
        }
        Announce(qel::types::EventName::MDRBlobRemoved, initiator);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), nullptr);
    }
}

void MdrBlobManager::Announce(qel::types::EventName::Type type, const qel::InitiatorInfo& initiator) const {
    qel::Event event(type, qel::types::DangerLevel::Informational, initiator.initiator);
    event.user = initiator.user;
    // The publisher is looked up for each event, so it may be registered after this manager was
    // made. published keeps the expression beside the code, so the trace names the step that
    // failed, the lookup or Publish.
    ozu::objptr_t<qel::INonRemoteEventPublisher> publisher;
    ozu::CheckedResult published = OZU_CHECKED_RESULT(ozu::GetInterface(m_locator.get(), publisher.Ref()));
    if (OZU_SUCCEEDED(published.code)) {
        published = OZU_CHECKED_RESULT(publisher->Publish(std::move(event)));
    }
    if (OZU_FAILED(published.code)) {
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), published.expression, published.code,
                                "Cannot publish the event of the monitoring agent's blob");
    }
}

result_t CreateMdrBlobManager(ozu::IServiceLocator* locator, MdrBlobManager** out, const std::string& path) {
    if (locator == nullptr || out == nullptr) {
        return ozu::eInvalidArgument;
    }
    // The pointer adopts the new object's one reference and Detach hands it to the caller. If
    // construction throws, *out is not assigned.
    try {
        *out = ozu::objptr_t<MdrBlobManager>(
                   new ozu::Object<MdrBlobManager, ozu::SimpleObjectFactory>(locator, path), false)
                   .Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t AddMonitoringAgent(RootLocator& root, ozu::IServiceLocator* locator) {
    ozu::objptr_t<MdrBlobManager> manager;
    result_t result = CreateMdrBlobManager(locator, manager.Ref());
    // Each step runs only if the one before it succeeded, and the first failure is what the caller
    // gets.
    if (OZU_SUCCEEDED(result)) {
        result = root.RegisterAs<qel::IMdrBlobManager>(manager.get());
    }
    return OZU_SUCCEEDED(result) ? AddAgentInformation(root, locator) : result;
}

}  // namespace platform
