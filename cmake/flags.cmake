# Flags shared by every target of every preset.
#
# -ffp-contract=off: GCC would otherwise fuse a*b + c into one fused
# multiply-add on the Cortex-M4's FPU (and on hosts with FMA), which rounds
# once instead of twice and changes the last bit of the library's results.
# -ffast-math is never used for the same reason.
add_compile_options(
  -ffp-contract=off
  -fno-fast-math
  -Wall -Wextra -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>
)

# The host build may be instrumented with the sanitizers (preset host-asan).
option(VIBRANE_SANITIZE "Build the host targets with AddressSanitizer and UBSan" OFF)
if(VIBRANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
