/*
 * Builds the integrity checker's command line for one executable and runs it. RunSignatureCheck
 * takes its arguments from SignatureCheckCommand, which asks ManifestPathOf where a manifest would
 * lie, and returns the ProcessRunner's result unchanged.
 */
#include "remote/peer_admission/signature_check.h"

#include <sys/stat.h>

#include "qel_common/tools/long_path/long_path.h"
#include "qel_common/tools/process_runner/process_runner.h"

namespace qel::remote {

// Works on the text alone, without touching the disk: "/opt/a/tool" gives
// "/opt/a/tool_manifest.xml", "/tool" gives "/tool_manifest.xml" without a doubled slash, and a
// bare "tool" gives "tool_manifest.xml".
std::string ManifestPathOf(const std::string& exePath) {
    const std::size_t slash = exePath.rfind('/');
    if (slash == std::string::npos) {
        return exePath + "_manifest.xml";
    }
    // The directory keeps its "/" when it is the root; any other loses it, and one "/" joins again.
    const std::string directory = slash == 0 ? std::string("/") : exePath.substr(0, slash);
    const std::string fileName = exePath.substr(slash + 1);
    const char* separator = directory.back() == '/' ? "" : "/";
    return directory + separator + fileName + "_manifest.xml";
}

std::vector<std::string> SignatureCheckCommand(const SignatureChecker& checker, const std::string& exePath) {
    std::vector<std::string> command = {checker.program, "--signature-type", "pmv-with-filename",
                                        "--single_file", exePath};
    std::string manifest = ManifestPathOf(exePath);
    struct stat entry {};
    if (tools::LStat(manifest, entry) == 0) {
        command.push_back(std::move(manifest));
    }
    return command;
}

result_t RunSignatureCheck(const SignatureChecker& checker, const std::string& exePath, bool* timedOut) {
    // Owns the characters that argv points into, so it must stay alive and unchanged until Run
    // returns.
    const std::vector<std::string> command = SignatureCheckCommand(checker, exePath);
    std::vector<const char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& argument : command) {
        argv.push_back(argument.c_str());
    }
    // The null pointer ends the argument vector, hence the extra place reserved above.
    argv.push_back(nullptr);

    tools::ProcessRunner runner;
    runner.path = checker.program;
    runner.argv = argv.data();
    runner.timeLimit = checker.timeLimit;
    const result_t result = runner.Run();
    if (timedOut != nullptr) {
        *timedOut = runner.timedOut;
    }
    return result;
}

}  // namespace qel::remote
