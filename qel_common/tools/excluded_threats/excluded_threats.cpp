/*
 * Finds the scan options inside a type-erased settings holder and copies the exclusion of threats
 * out of them. The id in the holder's metadata decides which of two known settings types it is
 * cast to, and any other id is refused. Failures, thrown ones included, come back as a result code
 * with a trace.
 */
#include "qel_common/tools/excluded_threats/excluded_threats.h"

#include "ozu/util/rtl_impl/anyptr_helpers.h"

namespace qel::tools {

using settings::OASSettings;
using settings::ODSSettings;

result_t GetScanSettings(const ozu::any_struct_t& settings, settings::ScanSettings& scanSettings) {
    // Comes first because the switch reads the id through meta() and the cases dereference the
    // data.
    if (settings.meta() == nullptr || settings.get() == nullptr) {
        return ozu::eFail;
    }
    switch (settings.meta()->id) {
        case ozu::meta::Described<OASSettings>::kId:
            // The cast relies on the id that has just matched. A further settings type needs a
            // case of its own, with the id and the cast naming the same type.
            scanSettings = ozu::anydescrptr_cast<OASSettings>(settings)->scan;
            return ozu::sOk;
        case ozu::meta::Described<ODSSettings>::kId:
            scanSettings = ozu::anydescrptr_cast<ODSSettings>(settings)->scan;
            return ozu::sOk;
        default:
            return ozu::eFail;
    }
}

result_t GetExcludedThreatsFromSettings(ozu::ITracer* tracer, const ozu::any_struct_t& settings,
                                        bool& useExcludeThreats,
                                        ozu::types::vector_t<ozu::types::string8_t>& excludedThreats) {
    const ozu::objptr_t<ozu::ITracer> holder(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug,
                       "result_t qel::tools::GetExcludedThreatsFromSettings(ozu::ITracer*, const "
                       "any_struct_t&, bool&, ozu::types::vector_t<ozu::types::basic_string_t<char, "
                       "ozu::char_traits<char>, ozu::abi_v1_allocator> >&)");
    try {
        // Filled in place of the caller's outputs, which stay untouched until the settings prove
        // to be of a known kind.
        settings::ScanSettings scan;
        const result_t result = GetScanSettings(settings, scan);
        if (OZU_FAILED(result)) {
            OZU_TRACE(tracer, ozu::eTraceError, "Failed to get scan settings");
            return result;
        }
        useExcludeThreats = scan.useExcludeThreats;
        // Copied whole before the caller's list changes, so a failed copy leaves it as it was.
        ozu::types::vector_t<ozu::types::string8_t> copy(scan.excludeThreats);
        excludedThreats = std::move(copy);
        return ozu::sOk;
    } catch (...) {
        OZU_TRACE(tracer, ozu::eTraceError,
                  "Unexpected error in "
                      << "GetExcludedThreatsFromSettings");
        return ozu::eFail;
    }
}

}  // namespace qel::tools
