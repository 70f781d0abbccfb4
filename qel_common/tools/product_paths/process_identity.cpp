#include "qel_common/tools/product_paths/process_identity.h"

#include "ozu/trace/trace.h"

#include <unistd.h>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qel::tools {
namespace {

constexpr std::size_t kLinkBuffer = 4096;
constexpr std::size_t kLocaleNameLimit = 1024;

}  // namespace

ozu::types::string8_t GetExecutablePath() {
    std::array<char, kLinkBuffer> target{};
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length <= 0)
        throw std::runtime_error("cannot read /proc/self/exe");
    return ozu::types::string8_t(target.data(), static_cast<std::size_t>(length));
}

bool IsRunningAsRoot() noexcept {
    return ::geteuid() == 0;
}

result_t SetProcessLocale(const char* locale) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    if (current == nullptr)
        return ozu::eFail;
    const std::size_t length = ::strnlen(current, kLocaleNameLimit);
    if (length >= kLocaleNameLimit)
        return ozu::eFail;
    const std::string saved(current, length);
    const char* wanted = locale != nullptr && *locale != '\0' ? locale : "C";
    if (std::setlocale(LC_ALL, wanted) == nullptr)
        return ozu::eFail;
    if (::setenv("LC_ALL", wanted, 1) == -1) {
        std::setlocale(LC_ALL, saved.c_str());
        return ozu::eFail;
    }
    return ozu::sOk;
}

result_t WriteDumpAndDie(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::ITracer> tracer;
    if (locator != nullptr)
        ozu::GetInterface(locator, tracer.Ref());
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    std::raise(SIGSEGV);
    return ozu::sOk;
}

}  // namespace qel::tools
