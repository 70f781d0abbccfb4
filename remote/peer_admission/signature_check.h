#pragma once

// The signature check of a peer's executable: the platform's integrity checker is started on it, with
// the executable's manifest when one lies beside it, and its exit status is the verdict. A checker
// that runs over its time limit is killed and counts as a refusal, so that a burst of unknown programs
// cannot hold up admission. Free functions; any thread, each call starts its own checker.

#include <chrono>
#include <string>
#include <vector>

#include "install/install_paths.h"
#include "ozu/rtl/result.h"

namespace qel::remote {

struct SignatureChecker {
    const char* program = install::kIntegrityChecker;
    std::chrono::milliseconds timeLimit{10000};
};

// "<directory>/<file name>_manifest.xml" for the executable "<directory>/<file name>".
std::string ManifestPathOf(const std::string& exePath);

// The checker's argument vector for exePath; the manifest path ends it when that entry exists (a
// final symbolic link is not followed, so a dangling one counts).
std::vector<std::string> SignatureCheckCommand(const SignatureChecker& checker, const std::string& exePath);

// 0 when the checker exits with status 0; 0x8000004B for another status, a signal or the time limit;
// the system error when it cannot be started. *timedOut tells whether the limit ended it.
result_t RunSignatureCheck(const SignatureChecker& checker, const std::string& exePath,
                           bool* timedOut = nullptr);

}  // namespace qel::remote
