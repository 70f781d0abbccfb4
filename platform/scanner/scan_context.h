#pragma once
// What every scan of the engine works with, gathered once when it begins (ScanEngine::BeginScan,
// ScanEngine::BeginObjectCheck): the engine, the run, the product's matcher and decider, the backup
// storage, the legacy platform's root, the signature lists, the detect types left unreported and the
// observers. A collaborator the locator does not answer is left empty and its fallback is taken where
// it is used. Adding one is a member here and a line where the engine gathers it.
//
// Read only once gathered; each scan keeps its own and uses it on its one thread.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backup/backup_store.h"
#include "platform/scanner/scan_engine.h"
#include "platform/scanner/scan_observer.h"
#include "platform/scanner/signatures.h"
#include "qel_common/antimalware/file_match.h"
#include "qel_common/antimalware/treat_action.h"
#include "qel_common/vantor_objects/objects.h"

namespace platform::scanner {

struct ScanContext {
    ozu::objptr_t<ScanEngine> engine;
    ScanRunInfo info;
    ozu::objptr_t<ozu::ITracer> tracer;
    ozu::objptr_t<exclude::IFileMatch> match;                   // none: the engine's own
    ozu::objptr_t<threats_disinfect::IAskTreatAction> decider;  // none: the fallback action
    ozu::objptr_t<backup::IBackupStore> backupStore;            // none: nothing can be removed
    ozu::objptr_t<vantor::ILegacyRoot> legacyRoot;              // none: no per-object messages
    Signatures signatures;
    std::vector<std::uint32_t> skippedTypes;  // detect types the object scanner does not report
    std::vector<std::shared_ptr<ScanObserver>> observers;

    template <class F>
    void Notify(F&& tell) const {
        for (const auto& observer : observers) {
            tell(*observer);
        }
    }

    bool IsSkippedType(std::uint32_t detectType) const;

    // Whether the matcher leaves the object at path out of the run, or with a verdict its detection; a
    // question that fails leaves it in.
    bool IsExcluded(const ozu::types::string16_t& path, const exclude::object_facts_t* facts,
                    const char16_t* verdict) const;
};

// The detect types the object scanner's settings leave unreported; none when they cannot be read.
std::vector<std::uint32_t> SkippedDetectTypes(ozu::IServiceLocator* locator, ozu::ITracer* tracer);

// UTF-8 to UTF-16 as the matcher and the product are asked; text that is not UTF-8 goes byte by byte, so
// that a path is still asked about as it is.
void ToUtf16(const std::string& text, ozu::types::string16_t& out);

// Removes the entry name in directory (AT_FDCWD: name is a path), not following a link, and only while
// it is the regular file that was scanned (scanned: its status then): same device and inode, unchanged
// since. The inode of a file removed since could have been given to what took its place.
result_t RemoveScanned(int directory, const char* name, const struct stat& scanned);

}  // namespace platform::scanner
