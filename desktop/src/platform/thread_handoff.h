// Work handed to another thread through a GLib main context, whose lock is a futex of GLib's own
// that ThreadSanitizer does not see: in a build with it, these tell it that what the sending
// thread wrote before handing_over(what) is seen by the thread that calls taking_over(what).
// In every other build they are nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define NESK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NESK_THREAD_SANITIZER 1
#endif
#endif

#ifdef NESK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace nesk::platform {

inline void handing_over([[maybe_unused]] void* what) {
#ifdef NESK_THREAD_SANITIZER
    __tsan_release(what);
#endif
}

inline void taking_over([[maybe_unused]] void* what) {
#ifdef NESK_THREAD_SANITIZER
    __tsan_acquire(what);
#endif
}

} // namespace nesk::platform
