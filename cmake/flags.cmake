# Flags shared by every target of every preset.
#
# -ffp-contract=off: GCC would otherwise fuse a*b + c into one fused
# multiply-add on the Cortex-M4's FPU (and on hosts with FMA), which rounds
# once instead of twice and changes the last bit of the library's results.
# -ffast-math is never used for the same reason.
#
# Warnings are on in every build; they fail the build only where the
# presets of our own test command ask for it (CMAKE_COMPILE_WARNING_AS_ERROR
# in host-asan, fuzz and firmware), so that a user's build with another
# compiler or build type never breaks on a warning new to that compiler.
add_compile_options(
  -ffp-contract=off
  -fno-fast-math
  -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>
)

# The host build may be instrumented with the sanitizers (preset host-asan).
option(VIBRANE_SANITIZE "Build the host targets with AddressSanitizer and UBSan" OFF)
if(VIBRANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# vibrane_optimise_for_tests(<target>...): the code every emulated or
# simulated cycle of the tests runs through (the emulator, the board's
# models, the firmware on the host, the recording reader) is optimised in
# the sanitized Debug build of the tests: it runs several times faster
# there, while the rest (option parsing, the tests themselves) stays at
# -O0, where the sanitized build of CLI11 and GoogleTest takes half the
# compile time. -Og runs these tests as fast as -O1 did and compiles in a
# third less time (less than -O0 for most of these files: there is less
# code to instrument). Without -fno-var-tracking GCC spends a quarter of
# these files' compile time on where each local variable lives in
# optimised code; the line tables, which the sanitizers' reports and a
# debugger's backtrace use, are the same either way (a debugger shows
# fewer locals of these files).
function(vibrane_optimise_for_tests)
  if(VIBRANE_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    foreach(t IN LISTS ARGN)
      target_compile_options(${t} PRIVATE -Og -fno-var-tracking)
    endforeach()
  endif()
endfunction()

# The firmware carries DWARF line tables: -g adds no code, only sections
# that are never loaded, and lets vibrane-emu's stop reports and gdb name
# source lines.
if(CMAKE_CROSSCOMPILING)
  add_compile_options(-g)
endif()
