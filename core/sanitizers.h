// Whether this build runs under a sanitizer whose allocator stands in for
// the C library's (address, thread or memory): such an allocator ends the
// process itself when memory runs out, so what a program does then cannot
// be seen in that build.
#pragma once

namespace caldrakit {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
#else
inline constexpr bool sanitized_build = false;
#endif

}  // namespace caldrakit
