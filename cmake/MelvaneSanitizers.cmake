# The instrumented builds. At most one kind per build folder:
#
#   MELVANE_SANITIZE  AddressSanitizer + UndefinedBehaviorSanitizer (GCC or Clang)
#   MELVANE_FUZZ      the same, plus libFuzzer's coverage in every library; the fuzz targets link
#                     libFuzzer and their tests are short fuzz runs (Clang only)
#   MELVANE_TSAN      ThreadSanitizer (Clang or GCC)
#
# Undefined behaviour stops the program in every one of them (-fno-sanitize-recover), so a
# signed overflow found while fuzzing is a finding, not a line in a log.
option(MELVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MELVANE_FUZZ "Also instrument for libFuzzer; the fuzz targets link it (Clang only)" OFF)
option(MELVANE_TSAN "Build with ThreadSanitizer" OFF)

if(MELVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "MELVANE_FUZZ needs Clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
    endif()
    set(MELVANE_SANITIZE ON)
endif()
if(MELVANE_TSAN AND MELVANE_SANITIZE)
    message(FATAL_ERROR "MELVANE_TSAN cannot be combined with MELVANE_SANITIZE or MELVANE_FUZZ: "
        "ThreadSanitizer and AddressSanitizer each need a build folder of their own")
endif()

if(MELVANE_SANITIZE)
    set(checks -fsanitize=address,undefined)
    if(MELVANE_FUZZ)
        list(APPEND checks -fsanitize=fuzzer-no-link)
    endif()
    # libstdc++'s own checks too (an index past a vector's size, front() of an empty one):
    # inside a vector's capacity AddressSanitizer sees nothing wrong.
    add_compile_options(${checks} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=address,undefined)
    # Recycled storage (the action pool) steps aside, so the sanitizers see every allocation.
    add_compile_definitions(MELVANE_SANITIZE)
elseif(MELVANE_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(MELVANE_TSAN)
endif()
