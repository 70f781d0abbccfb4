/*
 * Answers questions about the running process and changes its locale or ends it. The
 * single-argument SetProcessLocale passes LC_ALL to the general one, which changes the categories
 * one by one, sets the environment last and undoes the locale changes if a step fails.
 */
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
#include <utility>
#include <vector>

namespace qel::tools {
namespace {

constexpr std::size_t kLinkBuffer = 4096;
constexpr std::size_t kLocaleNameLimit = 1024;

}  // namespace

ozu::types::string8_t GetExecutablePath() {
    std::array<char, kLinkBuffer> target{};
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    // The text is not terminated by readlink, so the length alone marks its end.
    if (length <= 0)
        throw std::runtime_error("cannot read /proc/self/exe");
    return ozu::types::string8_t(target.data(), static_cast<std::size_t>(length));
}

bool IsRunningAsRoot() noexcept {
    return ::geteuid() == 0;
}

result_t SetProcessLocale(const char* locale) {
    return SetProcessLocale(locale, {LC_ALL});
}

result_t SetProcessLocale(const char* locale, std::initializer_list<int> categories) {
    // What each category was, to put back when one of them cannot be set.
    std::vector<std::pair<int, std::string>> saved;
    // Captures by reference, so it restores whatever has been saved by the time it is called.
    const auto fail = [&saved] {
        for (const auto& [category, name] : saved)
            std::setlocale(category, name.c_str());
        return ozu::eFail;
    };
    const char* wanted = locale != nullptr && *locale != '\0' ? locale : "C";
    for (const int category : categories) {
        const char* current = std::setlocale(category, nullptr);
        if (current == nullptr)
            return fail();
        const std::size_t length = ::strnlen(current, kLocaleNameLimit);
        if (length >= kLocaleNameLimit)
            return fail();
        // Copied because a later setlocale may overwrite the returned text, and stored before the
        // change so that fail can undo it.
        saved.emplace_back(category, std::string(current, length));
        if (std::setlocale(category, wanted) == nullptr)
            return fail();
    }
    if (::setenv("LC_ALL", wanted, 1) == -1)
        return fail();
    return ozu::sOk;
}

result_t WriteDumpAndDie(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::ITracer> tracer;
    if (locator != nullptr)
        ozu::GetInterface(locator, tracer.Ref());
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    // A handler that returns lets execution go on to the return below.
    std::raise(SIGSEGV);
    return ozu::sOk;
}

}  // namespace qel::tools
