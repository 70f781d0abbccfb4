/*
 * Turns the events of a scan into messages to the root object and puts off the costly parts until
 * they are wanted. Begin keeps pointers to the object's paths; the first message that somebody
 * hears makes Send build the name, and later ones for the same object reuse it. The reopen data is
 * likewise written when a receiver first asks the scan context's IO for it. If the constructor
 * finds no root or cannot create a context, m_root is null and the message calls do nothing.
 */
#include "platform/scanner/object_messages.h"

#include <algorithm>
#include <cerrno>

#include "qel_common/antimalware/threat_processing.h"
#include "qel_common/blob_tools/blob_tools.h"

namespace platform::scanner {

// The IO of the object being scanned: where it can be opened again, written once for each object that
// a receiver asks about.
class ScanObjectIo : public ozu::object::Ifaces<vantor::IObjectReopenData, vantor::IObjectNamespace> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit ScanObjectIo(ozu::IServiceLocator* serializers) : m_serializers(serializers) {}

    // Keeps the address, not a copy, so the string has to outlive any request made before the next
    // Reset or Clear. The previous object's blob stays in place but no longer counts as written.
    void Reset(const std::string& path) {
        m_path = &path;
        m_written = false;
    }
    // No object any more: the last one's path may be gone.
    void Clear() {
        m_path = nullptr;
        m_written = false;
    }

    result_t GetObjectReopenData(ozu::types::blob_t& blob) override {
        if (m_path == nullptr) {
            return ozu::eNotInitialized;
        }
        if (!m_written) {
            // An object of the engine's own mount namespace: no namespace id.
            threats_disinfect::ReopenData reopen;
            reopen.path = ozu::types::string8_t(m_path->c_str(), m_path->size());
            const ozu::anydescrptr_t described{&reopen,
                                               &ozu::meta::MetaInfoOf<threats_disinfect::ReopenData>()};
            // On failure m_written stays false, so the next request tries the conversion again
            // instead of handing out an unfinished blob.
            const result_t result = qel::tools::AnyToBlob(m_serializers.get(), described, m_blob);
            if (OZU_FAILED(result)) {
                return result;
            }
            m_written = true;
        }
        blob = m_blob;
        return ozu::sOk;
    }

    // Every object is opened in the engine's own mount namespace.
    result_t GetObjectNamespace(ozu::optional_t<std::uint64_t>& ns) override {
        ns.reset();
        return ozu::sOk;
    }

private:
    const ozu::objptr_t<ozu::IServiceLocator> m_serializers;
    const std::string* m_path = nullptr;
    ozu::types::blob_t m_blob;
    bool m_written = false;
};

ProcessingError ProcessingErrorOf(int error) noexcept {
    return error == EACCES || error == EPERM ? ProcessingError::NoPermission : ProcessingError::ReadError;
}

ObjectMessages::ObjectMessages(ozu::objptr_t<vantor::ILegacyRoot> root, ozu::IServiceLocator* serializers,
                               std::uint32_t taskId, std::uint64_t runId)
    : m_legacyRoot(std::move(root)) {
    m_record.taskId = taskId;
    m_record.runId = runId;
    if (!m_legacyRoot) {
        return;
    }
    m_root = m_legacyRoot->GetRootObject();
    if (m_root == nullptr || m_root->CreateChildObject(&m_context, vantor::KIND_SCAN_CONTEXT) < 0) {
        m_root = nullptr;  // a run that cannot tell of its objects still scans them
        return;
    }
    m_io = ozu::objptr_t<ScanObjectIo>(new ozu::Object<ScanObjectIo, ozu::SimpleObjectFactory>(serializers),
                                       false);
    (void)m_context->SetPointerProperty(
        vantor::PROP_SCAN_OBJECT_IO,
        static_cast<ozu::IObject*>(static_cast<vantor::IObjectReopenData*>(m_io.get())));
}

ObjectMessages::~ObjectMessages() {
    // The child is closed while the root and m_io, whose pointer it was given, are still held:
    // members are destroyed after this body.
    if (m_context != nullptr) {
        (void)m_context->Close();
    }
}

void ObjectMessages::Begin(const std::string& path, const ozu::types::string16_t& widePath) {
    if (m_root == nullptr) {
        return;
    }
    m_path = &path;
    m_widePath = &widePath;
    m_named = false;
    // Needs no null check: a non-null m_root here means that the constructor got as far as
    // creating m_io.
    m_io->Reset(path);
}

void ObjectMessages::Started() {
    Send(vantor::msg::kScanObject, vantor::msg::kScanObjectStarted, 0);
}

void ObjectMessages::Done() {
    Send(vantor::msg::kScanDone, vantor::msg::kObjectDone, 0);
}

void ObjectMessages::NotProcessed(SkipReason reason) {
    Send(vantor::msg::kObjectStatus, vantor::msg::kNotProcessed, static_cast<std::int64_t>(reason));
}

void ObjectMessages::Failed(ProcessingError error) {
    Send(vantor::msg::kProcessing, vantor::msg::kProcessingError, static_cast<std::int64_t>(error));
}

void ObjectMessages::TimedOut() {
    Send(vantor::msg::kScanDone, vantor::msg::kScanTimeout, 0);
}

void ObjectMessages::RunDone() {
    if (m_root == nullptr || !m_root->IsHeard(vantor::msg::kScanRun)) {
        return;
    }
    // No object: the record names the task and the run only.
    m_io->Clear();
    // A fresh record, since m_record may still point at the name of the last object.
    vantor::ScannedObjectInfo run;
    run.taskId = m_record.taskId;
    run.runId = m_record.runId;
    (void)m_root->SendMessage(vantor::msg::kScanRun, vantor::msg::kRunDone, m_context,
                              static_cast<vantor::EngineRecord*>(&run), nullptr);
}

void ObjectMessages::Send(std::uint32_t msgClass, std::uint32_t msgId, std::int64_t status) {
    // m_widePath is null until the first Begin. Asking IsHeard before NameObject spares building
    // the name when nobody listens.
    if (m_root == nullptr || m_widePath == nullptr || !m_root->IsHeard(msgClass)) {
        return;
    }
    if (!m_named) {
        NameObject();
        m_named = true;
    }
    // Set again on each send, as the buffer of m_name may move when a longer name is built.
    m_record.name = m_name.data();
    m_record.nameLength = m_name.size();
    m_record.statusCode = status;
    // The receivers' answers tell the engine nothing.
    (void)m_root->SendMessage(msgClass, msgId, m_context, static_cast<vantor::EngineRecord*>(&m_record),
                              nullptr);
}

void ObjectMessages::NameObject() {
    m_name.clear();
    // Plain ASCII, the common case, as it is.
    const std::string& path = *m_path;
    // The cast matters where char is signed: a byte of 0xC3 would be negative there and pass as
    // less than 0x80.
    if (std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        m_name.assign(path.begin(), path.end());
        return;
    }
    // UTF-16 to UTF-32; a lone surrogate stays as it is.
    const ozu::types::string16_t& wide = *m_widePath;
    // Enough room in any case: a UTF-16 unit gives at most one UTF-32 unit.
    m_name.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t unit = wide[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] < 0xE000) {
            // For 0xD83D 0xDE00, 0x3D shifted by 10 is 0xF400 and the low half adds 0x200; with
            // 0x10000 this makes 0x1F600.
            m_name.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                             (static_cast<char32_t>(wide[i + 1]) - 0xDC00));
            ++i;
        } else {
            m_name.push_back(unit);
        }
    }
}

}  // namespace platform::scanner
