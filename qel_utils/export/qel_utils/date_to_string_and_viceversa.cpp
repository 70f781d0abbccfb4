/*
 * Turns a POSIX time into text by splitting it into local calendar fields, then formatting those.
 */
#include "qel_utils/export/qel_utils/date_to_string_and_viceversa.h"

#include <cerrno>
#include <system_error>

#include "ozu/system/datetime/posix/datetime.h"

namespace qel::tools {

std::string LocalTimeToString(std::time_t time, const char* format) {
    tm local{};
    // The _r form fills this call's own tm, so concurrent calls cannot overwrite each other's
    // result.
    if (localtime_r(&time, &local) == nullptr) {
        throw std::system_error(errno, std::system_category(),
                                "System funcction '::localtime_r' ends with error. In "
                                "qel_utils/export/qel_utils/date_to_string_and_viceversa.h:57");
    }
    return ozu::datetime::FormatTime(&local, format);
}

}  // namespace qel::tools
