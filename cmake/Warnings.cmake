# Compiler settings shared by every target: optimised, strict, self-contained.
add_library(tarnvik_options INTERFACE)
target_compile_options(tarnvik_options INTERFACE
    -O2 -Wall -Wextra -Werror
    # Hardware faults are turned into C++ exceptions: every instruction may throw.
    -fnon-call-exceptions)
target_compile_definitions(tarnvik_options INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0601 WINVER=0x0601)
# The runtime libraries are linked in, so that nothing but Windows' own DLLs is imported.
target_link_options(tarnvik_options INTERFACE -static -static-libgcc -static-libstdc++)

# The hardened build, for the hostile-input test: the standard library checks its preconditions
# and undefined behaviour traps (an illegal instruction, which the exception frame reports)
# rather than going on. No sanitizer runtime exists for MinGW, so the checks only trap.
option(TARNVIK_HARDENED "library assertions and trapping undefined-behaviour checks" OFF)
if(TARNVIK_HARDENED)
    target_compile_options(tarnvik_options INTERFACE
        -fsanitize=undefined -fsanitize-undefined-trap-on-error)
    target_compile_definitions(tarnvik_options INTERFACE _GLIBCXX_ASSERTIONS)
endif()
