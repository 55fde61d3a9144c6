// ropeknit-raw returns with its buffer still allocated; that is part of its
// workload. Under AddressSanitizer the leak checker would report the block at
// exit, so the sanitizer build marks it as intended instead of freeing it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ROPEKNIT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROPEKNIT_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef ROPEKNIT_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace ropeknit {

#ifdef ROPEKNIT_ADDRESS_SANITIZER
inline constexpr bool built_with_address_sanitizer = true;
#else
inline constexpr bool built_with_address_sanitizer = false;
#endif

// Tells the leak checker, when there is one, that block stays allocated on
// purpose. Does nothing in other builds.
inline void keep_allocated([[maybe_unused]] const void* block) {
#ifdef ROPEKNIT_ADDRESS_SANITIZER
    __lsan_ignore_object(block);
#endif
}

}  // namespace ropeknit
