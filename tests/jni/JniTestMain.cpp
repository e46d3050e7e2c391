// main() of the JNI suite. Under AddressSanitizer the JVM needs two things of the sanitizer:
// its own SIGSEGV handling (the JVM uses faults on purpose, for null checks and safepoints),
// and no leak check at exit, which cannot stop the JVM's threads and gives up with a fatal
// error. Memory errors in the game library are still reported.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define MELVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MELVANE_UNDER_ASAN 1
#endif
#endif

#ifdef MELVANE_UNDER_ASAN
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:detect_leaks=0";
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef MELVANE_UNDER_ASAN
    // Leaves before the sanitizer's exit-time leak check (see above).
    std::_Exit(result);
#else
    return result;
#endif
}
