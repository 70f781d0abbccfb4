/*
 * Answers what a scan needs to know about one object: whether its detect type goes unreported,
 * whether a matcher excludes it, how its path reads in UTF-16 and whether it may still be removed.
 * A question that fails is settled in favour of scanning and reporting, while a removal that
 * cannot confirm its object is refused. The functions share no state beyond the gathered context,
 * one member of which SkippedDetectTypes is there to fill.
 */
#include "platform/scanner/scan_context.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ozu/text/convert.h"
#include "qel_common/platform_services/object_scanner_settings.h"
#include "qel_common/platform_services/platform_services.h"

namespace platform::scanner {

bool ScanContext::IsSkippedType(std::uint32_t detectType) const {
    return std::find(skippedTypes.begin(), skippedTypes.end(), detectType) != skippedTypes.end();
}

bool ScanContext::IsExcluded(const ozu::types::string16_t& path, const exclude::object_facts_t* facts,
                             const char16_t* verdict) const {
    exclude::match_params_t params;
    params.path = path.c_str();
    params.pathLength = path.size();
    params.verdict = verdict;
    params.taskName = info.taskName.c_str();
    params.taskId = info.taskId;
    params.facts = facts;
    ozu::bool_t excluded = 0;
    // The engine is itself a matcher, so the same question goes to it when the context holds no
    // other; the engine reference must therefore be set before anything is asked.
    exclude::IFileMatch* asked = match ? match.get() : static_cast<exclude::IFileMatch*>(engine.get());
    const result_t result = OZU_TRACE_CHECK_RESULT(tracer.get(), asked->MatchExclude(params, excluded),
                                                   "Cannot ask about " << path << "; it is scanned");
    if (OZU_FAILED(result)) {
        return false;
    }
    return excluded != 0;
}

std::vector<std::uint32_t> SkippedDetectTypes(ozu::IServiceLocator* locator, ozu::ITracer* tracer) {
    ozu::objptr_t<IServiceManager> serviceManager;
    if (OZU_FAILED(ozu::GetInterface(locator, serviceManager.Ref()))) {
        return {};
    }
    antimalware::object_scanner::ObjectScannerSettings settings;
    ozu::any_struct_t holder;
    // The service writes through the holder into the local settings, which are declared first and
    // so outlive it.
    holder.attach(&settings, &ozu::meta::MetaInfoOf<antimalware::object_scanner::ObjectScannerSettings>(),
                  nullptr);
    std::uint32_t revision = 0;
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(
            tracer,
            serviceManager->ReadServiceSettings(antimalware::object_scanner::eCLSID, &holder, &revision),
            "Cannot read the object scanner settings; every detect type is reported"))) {
        return {};
    }
    return {settings.skippedDetectTypes.begin(), settings.skippedDetectTypes.end()};
}

void ToUtf16(const std::string& text, ozu::types::string16_t& out) {
    out.clear();
    // Plain ASCII, the common case, without the decoder.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.resize(text.size(), u'\0');
        std::copy(text.begin(), text.end(), out.begin());
        return;
    }
    if (OZU_FAILED(ozu::text::Utf8ToUtf16({text.data(), text.data() + text.size()}, out, 0))) {
        out.resize(text.size(), u'\0');
        // One byte becomes one unit, so a lone 0xE9 turns into U+00E9; without the cast through
        // unsigned char it would be sign-extended to 0xFFE9 where char is signed.
        std::transform(text.begin(), text.end(), out.begin(),
                       [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    }
}

result_t RemoveScanned(int directory, const char* name, const struct stat& scanned) {
    struct stat now {};
    if (::fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
        return ozu::ResultFromErrno(errno);
    }
    // The change time moves with a write, a chmod or a new hard link, so even a change of mode
    // since the scan refuses the removal.
    if (!S_ISREG(now.st_mode) || !S_ISREG(scanned.st_mode) || now.st_dev != scanned.st_dev ||
        now.st_ino != scanned.st_ino || now.st_ctim.tv_sec != scanned.st_ctim.tv_sec ||
        now.st_ctim.tv_nsec != scanned.st_ctim.tv_nsec) {
        return ozu::eObjectReplaced;
    }
    if (::unlinkat(directory, name, 0) != 0) {
        return ozu::ResultFromErrno(errno);
    }
    return ozu::sOk;
}

}  // namespace platform::scanner
