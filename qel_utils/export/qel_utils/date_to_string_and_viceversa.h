#pragma once

// Local-time texts of POSIX times, for event and record listings. Stateless; any thread (the
// conversion reads the process's time zone setting).

#include <ctime>
#include <string>

namespace qel::tools {

// The local time of `time` (seconds since 1970-01-01 UTC) written with the strftime `format`; an empty
// format gives an empty text. Throws std::system_error (errno, system category) when the time has no
// local representation, std::out_of_range "Format specification is too long" for a format of 2048
// characters or more or an empty result.
std::string LocalTimeToString(std::time_t time, const char* format);

}  // namespace qel::tools
