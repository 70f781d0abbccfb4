#pragma once

// Whether this code is built with a sanitizer, for the few places where a sanitizer's runtime changes
// what a process shows from outside or what must outlive it. Compile-time constants; every other
// behaviour is the same in every build.

#if defined(__SANITIZE_ADDRESS__)  // GCC
#define OZU_BUILT_WITH_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define OZU_BUILT_WITH_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)  // Clang
#if __has_feature(address_sanitizer)
#define OZU_BUILT_WITH_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define OZU_BUILT_WITH_THREAD_SANITIZER 1
#endif
#endif

namespace ozu::build {

#ifdef OZU_BUILT_WITH_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#ifdef OZU_BUILT_WITH_THREAD_SANITIZER
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

}  // namespace ozu::build
