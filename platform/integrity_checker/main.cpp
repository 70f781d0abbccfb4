// integrity_checker: tells by its exit status whether a file is signed by a trusted manifest.

#include <iostream>

#include "platform/integrity_checker/signed_manifest.h"

int main(int argc, char** argv) {
    std::string reason;
    const platform::integrity::Verdict verdict =
        platform::integrity::RunChecker(std::vector<std::string>(argv + 1, argv + argc), &reason);
    (verdict == platform::integrity::Verdict::Valid ? std::cout : std::cerr) << reason << '\n';
    return static_cast<int>(verdict);
}
