#pragma once
// Whether this build is instrumented by AddressSanitizer, whose allocator keeps freed memory in
// quarantine and its own shadow beside every block: the process's size says nothing of the
// program's there, and its loops run several times slower.

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif
