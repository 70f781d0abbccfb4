#pragma once

// qel::ExcludeManager: the product's answer to the anti-malware engine's question whether an object is
// left out of scanning. Objects on the kernel's pseudo file systems, character devices, sockets, named
// pipes and empty files never are scanned; the engine's own rules (its matcher under
// exclude::files::eCLSID) decide next, except for ordinary paths of the on-access task; last, a detection
// whose threat name the scanning task excludes is left out. The engine's rule list passes through as it
// is. What the engine tells of an object (its type, its file system) spares the file system's answer;
// the per-object traces lie beyond the detailed level.
//
// Scanning threads call it concurrently; it takes no lock, its members being written only while it is
// made and released. Requires the allocator and the tracer in the locator, and there the engine's
// matcher and rule list under exclude::files::eCLSID; the scanning task is looked up through
// ITaskInfoProvider at each question that needs it.

#include <cstdint>

#include "ozu/object/object.h"
#include "qel_common/antimalware/file_match.h"

namespace qel {

class ExcludeManager
    : public ozu::object::Ifaces<exclude::IFileMatch, exclude::IFileMatch2, exclude::IFileMatchRules>,
      public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
      private ozu::NonCopyable {
public:
    explicit ExcludeManager(ozu::IServiceLocator* locator);

    // Fetches the engine's matcher and rule list.
    result_t FinalConstruct();
    void FinalRelease();

    result_t MatchExclude(const exclude::match_params_t& params, ozu::bool_t& excluded) override;
    // The same answer; object is not looked at.
    result_t MatchExclude(const exclude::match_params_t& params, ozu::IObject* object,
                          ozu::bool_t& excluded) override;
    result_t SetExcludeList(const exclude::detect_vec& rules) override;
    result_t GetExcludeList(exclude::detect_vec& rules) override;

private:
    // 0 when the task excludes the threat name, 1 when it does not, a failure when that is not known.
    result_t IsExcludedByThreatName(const ozu::types::string8_t& threatName, std::uint32_t taskId);

    ozu::objptr_t<exclude::IFileMatch> m_fileMatch;
    ozu::objptr_t<exclude::IFileMatchRules> m_fileMatchRules;
};

}  // namespace qel
