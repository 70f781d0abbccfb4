#pragma once
// The running process: its executable, whether it runs as root, its locale and its end with a dump.
// The monotonic clock that the product's tools read is the framework's.
//
// Free functions; any thread may call them, except SetProcessLocale, which changes process-wide
// state and belongs to the start-up of main.

#include <initializer_list>

#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/system/clock.h"

namespace qel::tools {

using ozu::MonotonicNanoseconds;
using ozu::MonotonicSeconds;

// The running executable; throws std::runtime_error when /proc/self/exe cannot be read.
ozu::types::string8_t GetExecutablePath();
bool IsRunningAsRoot() noexcept;
// Sets LC_ALL, in the locale and in the environment, to `locale` ("C" for null or empty): 0, or
// 0x8000004B with the locale left as it was.
result_t SetProcessLocale(const char* locale);
// The same for the given categories only (LC_CTYPE, LC_MESSAGES, ...), for a program whose output
// depends on no other: the environment still names `locale` for all, for the programs it starts.
result_t SetProcessLocale(const char* locale, std::initializer_list<int> categories);
// Hands the process to the crash handling with SIGSEGV.
result_t WriteDumpAndDie(ozu::IServiceLocator* locator);

}  // namespace qel::tools
