# How a Cortex-M4 image for the STM32F401RE is put together: the start-up
# code, the heap break and system-call hooks, the memory layout, newlib-nano,
# and after each link the .bin/.hex files and a size report. Used by the
# firmware image vibrane and by the test images under tests/*/target.

set(VIBRANE_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/STM32F401RETX_FLASH.ld
    CACHE INTERNAL "Linker script of the STM32F401RE images")
set(VIBRANE_IMAGE_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL
    "Scripts of the image build (size report, flashing)")

# newlib-nano: line-buffered standard output with a BUFSIZ buffer taken from
# the heap on the first write, one _write per character on the unbuffered
# standard error, and a small reentrancy structure (the full variant's is
# over 1 KB of .data). Everything linked against it must also be compiled
# against its configuration header, which --specs=nano.specs selects.
set(VIBRANE_NEWLIB_SPECS --specs=nano.specs CACHE INTERNAL
    "newlib variant of the images")

# Start-up (vector table, Reset_Handler, Default_Handler).
add_library(vibrane_startup OBJECT
  ${PROJECT_SOURCE_DIR}/Core/Startup/startup_stm32f401retx.s)

# _sbrk and the system-call hooks other than _write.
add_library(vibrane_syscalls OBJECT
  ${PROJECT_SOURCE_DIR}/Core/Src/sysmem.cpp
  ${PROJECT_SOURCE_DIR}/Core/Src/syscalls.cpp)
target_compile_options(vibrane_syscalls PRIVATE ${VIBRANE_NEWLIB_SPECS})

# Compiles an existing library target against newlib-nano's headers.
function(vibrane_use_newlib_nano target)
  target_compile_options(${target} PRIVATE ${VIBRANE_NEWLIB_SPECS})
endfunction()

# Turns executable <target> into an image: start-up, hooks, linker script,
# newlib-nano, a map file <target>.map, and after the link <target>.bin,
# <target>.hex and (unless NO_SIZE_REPORT is given) the size report.
function(vibrane_firmware_image target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_SIZE_REPORT" "" "")
  vibrane_use_newlib_nano(${target})
  target_sources(${target} PRIVATE
    $<TARGET_OBJECTS:vibrane_startup>
    $<TARGET_OBJECTS:vibrane_syscalls>)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE
    ${VIBRANE_NEWLIB_SPECS}
    -T${VIBRANE_LINKER_SCRIPT}
    -Wl,-Map=${map}
    -Wl,--print-memory-usage)
  set_target_properties(${target} PROPERTIES
    SUFFIX ""
    LINK_DEPENDS ${VIBRANE_LINKER_SCRIPT}
    ADDITIONAL_CLEAN_FILES "${map};${target}.bin;${target}.hex")
  set(report)
  if(NOT ARG_NO_SIZE_REPORT)
    set(report COMMAND ${CMAKE_COMMAND}
                       -DIMAGE=$<TARGET_FILE:${target}>
                       -DIMAGE_BIN=$<TARGET_FILE:${target}>.bin
                       -DSIZE_TOOL=${CMAKE_SIZE}
                       -DNM_TOOL=${CMAKE_NM}
                       -P ${VIBRANE_IMAGE_TOOLS_DIR}/size-report.cmake)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.bin
    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.hex
    ${report}
    VERBATIM)
endfunction()
