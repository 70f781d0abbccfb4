#pragma once
// The per-object messages of one scan run, sent to the legacy platform's root object for the receivers
// registered there: processing started and done, not processed with its reason, processing error with
// its code, out of time; and at its end the end of the run. Each message carries the object's record
// (name, task, run, type) and a scan context object whose IO tells where the object can be opened
// again. A message that no receiver hears is not built.
//
// Used by the one thread of its run; the receivers run on it during the call.

#include <cstdint>
#include <string>

#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "qel_common/vantor_objects/objects.h"

namespace platform::scanner {

// Why an object was not processed, as the receivers read the status of the message.
enum class SkipReason : std::int64_t {
    FileSize = 1,        // nothing to read, or more than the size limit
    FileType = 2,        // not a regular file: never opened
    ExcludedByMask = 3,  // by the task's exclusion masks
    NotFound = 6,        // gone since the walk met it
    Skipped = 7,         // excluded by the product
};

// Why the processing of an object failed.
enum class ProcessingError : std::int64_t {
    NoPermission = 5,
    ReadError = 15,
};

// The processing error of a failed open or read.
ProcessingError ProcessingErrorOf(int error) noexcept;

class ScanObjectIo;

class ObjectMessages {
public:
    // root null: nothing is ever sent. serializers describes and writes the reopen data. runId names
    // the run in every message; 0 for checks that are no run of their own.
    ObjectMessages(ozu::objptr_t<vantor::ILegacyRoot> root, ozu::IServiceLocator* serializers,
                   std::uint32_t taskId, std::uint64_t runId = 0);
    ~ObjectMessages();
    ObjectMessages(const ObjectMessages&) = delete;
    ObjectMessages& operator=(const ObjectMessages&) = delete;

    // The object the next messages tell of: its path in UTF-8, and as the engine holds it in UTF-16.
    // Both stay valid until the next Begin.
    void Begin(const std::string& path, const ozu::types::string16_t& widePath);

    void Started();
    void Done();
    void NotProcessed(SkipReason reason);
    void Failed(ProcessingError error);
    void TimedOut();
    // The end of the run, after its last object; returns once the receivers have answered.
    void RunDone();

private:
    void Send(std::uint32_t msgClass, std::uint32_t msgId, std::int64_t status);
    // The object's name as the records carry it, in m_name.
    void NameObject();

    const ozu::objptr_t<vantor::ILegacyRoot> m_legacyRoot;
    vantor::obj_handle_t m_root = nullptr;
    vantor::obj_handle_t m_context = nullptr;  // a child of the root while the run lives
    ozu::objptr_t<ScanObjectIo> m_io;
    vantor::DetectedObjectInfo m_record;
    const std::string* m_path = nullptr;
    const ozu::types::string16_t* m_widePath = nullptr;
    std::u32string m_name;
    bool m_named = false;  // m_name holds the object's name
};

}  // namespace platform::scanner
