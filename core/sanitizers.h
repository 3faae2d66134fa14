// Whether this build runs under a sanitizer whose allocator stands in for
// the C library's (address, thread or memory): such an allocator ends the
// process itself when memory runs out, so what a program does then cannot
// be seen in that build.
#pragma once

// CALDRA_SANITIZED_BUILD says the same to the preprocessor, for code that
// must not be compiled at all in such a build (a replacement of malloc).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CALDRA_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CALDRA_SANITIZED_BUILD 1
#endif
#endif
#ifndef CALDRA_SANITIZED_BUILD
#define CALDRA_SANITIZED_BUILD 0
#endif

namespace caldrakit {

inline constexpr bool sanitized_build = CALDRA_SANITIZED_BUILD != 0;

}  // namespace caldrakit
