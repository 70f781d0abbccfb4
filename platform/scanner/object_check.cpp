/*
 * Compares the start of an opened object's content with the signatures and answers its opener.
 * Check ends early, with the access allowed, for objects that are excluded, empty, too large,
 * unreadable or unmatched, and for detections that are deferred or excluded by name; the rest goes
 * to Treat, which refuses the access unless safe-scan or notify mode applies. The buffers,
 * counters and messages live in the check and are reused from one object to the next.
 * BeginObjectCheck gathers the context and makes such a check.
 */
#include "platform/scanner/object_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "platform/scanner/object_messages.h"
#include "platform/scanner/scan_context.h"
#include "platform/scanner/scan_engine.h"
#include "platform/scanner/threat_info.h"
#include "platform/scanner/treatment.h"

namespace platform::scanner {
namespace {

using antimalware::ThreatStatus;
using threats_disinfect::Actions;

// The opener waits while the object is examined: it can be left where it is with its access refused,
// or removed.
constexpr std::uint32_t kOfferedActions = Actions::Block | Actions::Delete;

class OpenObjectCheck final : public ObjectCheck {
public:
    // One byte more than the signatures' prefix is asked for, so a read that comes back short
    // shows that the buffer holds the whole file. With a prefix size of 64, a file of 64 bytes
    // gives 64 of 65 and counts as complete, while one of 100 bytes fills all 65 and does not.
    explicit OpenObjectCheck(ScanContext context)
        : m_context(std::move(context)),
          m_prefix(m_context.signatures.PrefixSize() + 1),
          m_messages(m_context.legacyRoot, m_context.engine->Locator(), m_context.info.taskId) {}

    CheckResult Check(const CheckedObject& object, std::uint64_t sizeLimit, DetectionAccess access,
                      const AccessAnswer& answer) override {
        ToUtf16(object.path, m_path);
        // A file just written is only looked at ahead of its next open, which tells what it is.
        m_telling = access != DetectionAccess::Defer;
        Tell().Begin(object.path, m_path);
        // Without a verdict the matcher has the path and the file type to go by; it is asked again
        // with the threat's name once there is one.
        if (IsExcluded(object, nullptr)) {
            Tell().NotProcessed(SkipReason::Skipped);
            answer(true);
            return CheckResult::Excluded;
        }
        // With a limit of 1000, an object of exactly 1000 bytes is still read and one of 1001 is
        // left out.
        if (object.status.st_size == 0 ||
            (sizeLimit != 0 && static_cast<std::uint64_t>(object.status.st_size) > sizeLimit)) {
            Tell().NotProcessed(SkipReason::FileSize);
            answer(true);
            return CheckResult::Excluded;
        }
        const std::size_t wanted = m_prefix.size();
        ssize_t read = 0;
        do {
            read = ::pread(object.fd, m_prefix.data(), wanted, 0);
        } while (read < 0 && errno == EINTR);
        if (read < 0) {
            // Kept at once, because the calls below may overwrite errno.
            const int error = errno;
            ++m_statistic.scanErrors;
            Tell().Failed(ProcessingErrorOf(error));
            OZU_TRACE(m_context.tracer.get(), ozu::eTraceWarning,
                      "Cannot read " << object.path << ", its access is allowed: "
                                     << ozu::detail::ResultFormatter{ozu::ResultFromErrno(error)});
            answer(true);
            return CheckResult::Unreadable;
        }
        const auto got = static_cast<std::size_t>(read);
        Tell().Started();
        ++m_statistic.scannedObjects;
        // The file may have been cut to nothing since its status was taken: no bytes means no
        // match, yet it counts as scanned.
        const Signature* found =
            got == 0 ? nullptr : m_context.signatures.Match({m_prefix.data(), got}, got < wanted);
        if (found == nullptr || m_context.IsSkippedType(found->detectType)) {
            Tell().Done();
            answer(true);
            return CheckResult::Clean;
        }
        // A deferred detection ends before the exclusion by name and before Treat, so it reaches
        // no observer and Detected comes with the access allowed.
        if (access == DetectionAccess::Defer) {
            Tell().Done();
            answer(true);
            return CheckResult::Detected;
        }
        ozu::types::string16_t verdict;
        ToUtf16(found->threatName, verdict);
        // A threat excluded by its name still gives Detected, with the access allowed and the
        // object counted as skipped: the result alone does not tell which answer was given.
        if (IsExcluded(object, verdict.c_str())) {
            ++m_statistic.skippedObjects;
            Tell().Done();
            answer(true);
            return CheckResult::Detected;
        }
        Treat(object, *found, access, answer);
        Tell().Done();
        return CheckResult::Detected;
    }

    const qel::ScanTaskStatistic& Statistic() const override { return m_statistic; }

private:
    // The per-object messages, or none while nothing is told.
    struct Messages {
        ObjectMessages* messages;
        void Begin(const std::string& path, const ozu::types::string16_t& wide) {
            if (messages)
                messages->Begin(path, wide);
        }
        void Started() {
            if (messages)
                messages->Started();
        }
        void Done() {
            if (messages)
                messages->Done();
        }
        void NotProcessed(SkipReason reason) {
            if (messages)
                messages->NotProcessed(reason);
        }
        void Failed(ProcessingError error) {
            if (messages)
                messages->Failed(error);
        }
    };
    Messages Tell() { return {m_telling ? &m_messages : nullptr}; }

    // What the opened descriptor tells of the object is given to the matcher, which need not look it up
    // again by its path.
    bool IsExcluded(const CheckedObject& object, const char16_t* verdict) {
        exclude::object_facts_t facts;
        facts.nativePath = object.path.c_str();
        facts.nativePathLength = object.path.size();
        facts.fileType = object.status.st_mode & S_IFMT;
        return m_context.IsExcluded(m_path, &facts, verdict);
    }

    void Treat(const CheckedObject& object, const Signature& signature, DetectionAccess access,
               const AccessAnswer& answer) {
        const ScanRunInfo& info = m_context.info;
        const Treatment treatment{m_context, m_statistic};
        const DetectedObject detected{.fd = object.fd,
                                      .directory = AT_FDCWD,
                                      .entry = object.path.c_str(),
                                      .path = object.path,
                                      .widePath = m_path,
                                      .scanned = object.status,
                                      .signature = signature,
                                      .accessingProcess = object.accessingProcess};
        const Detection detection =
            treatment.Detect(detected, kOfferedActions, Actions::Block, "its access is refused");
        ThreatInfo& threat = *detection.threat;
        const bool safeScan = m_context.engine->SafeScan();
        // Both modes override the decided action, even Delete: the opener is let through first,
        // then the observers hear Allow and an untreated end. Such an object raises two counters,
        // the skipped and the infected one.
        if (safeScan || access == DetectionAccess::Allow) {
            OZU_TRACE(m_context.tracer.get(), ozu::eTraceInfo,
                      (safeScan ? "Safe-scan mode" : "Notify mode")
                          << ": " << object.path << " is left as it is and its access allowed");
            answer(true);
            m_context.Notify(
                [&](ScanObserver& o) { o.ThreatAction(info, threat, Actions::Allow, ozu::sOk); });
            ++m_statistic.skippedObjects;
            ++m_statistic.infectedAndOtherObjects;
            m_context.Notify(
                [&](ScanObserver& o) { o.ThreatFinished(info, threat, ThreatStatus::Untreated); });
            return;
        }
        // The refusal comes before the backup and removal, so the answer does not wait for them.
        // Observers hear Block first, even when a removal follows.
        answer(false);
        m_context.Notify([&](ScanObserver& o) { o.ThreatAction(info, threat, Actions::Block, ozu::sOk); });
        ThreatStatus::Type status = ThreatStatus::Untreated;
        if (detection.action == Actions::Delete) {
            status = treatment.BackUpAndRemove(threat, detected);
        } else {
            ++m_statistic.infectedAndOtherObjects;
        }
        m_context.Notify([&](ScanObserver& o) { o.ThreatFinished(info, threat, status); });
    }

    // Declared first because m_prefix and m_messages are initialised from it, and members are
    // built in declaration order.
    const ScanContext m_context;
    std::vector<char> m_prefix;
    ozu::types::string16_t m_path;
    ObjectMessages m_messages;
    bool m_telling = true;
    qel::ScanTaskStatistic m_statistic;
};

}  // namespace

result_t ScanEngine::BeginObjectCheck(const ScanRunInfo& info, std::unique_ptr<ObjectCheck>& check) {
    try {
        // If gathering or construction throws, the assignment is not reached and check keeps its
        // former value; the exception becomes a result code.
        check = std::make_unique<OpenObjectCheck>(Gather(info));
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot begin an object check: ");
    }
}

}  // namespace platform::scanner
