# Reset_Handler's code in the linked image: it must call SystemInit before
# anything else, execute no floating-point instruction before that call
# (the FPU is not accessible until SystemInit opens it), and then call
# __libc_init_array and main, in that order.
#   cmake -DIMAGE=<elf> -DSOURCE_DIR=<repo> -P reset_handler_check.cmake

foreach(var IMAGE SOURCE_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "reset handler check: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "reset handler check: firmware image ${IMAGE} is missing: "
                      "build the firmware preset first")
endif()
include(${SOURCE_DIR}/cmake/toolchain-arm-none-eabi.cmake)
string(REGEX REPLACE "gcc$" "objdump" objdump_name "${CMAKE_C_COMPILER}")
find_program(objdump ${objdump_name})
if(NOT objdump)
  message(FATAL_ERROR "reset handler check: ${objdump_name} not found; install binutils-arm-none-eabi")
endif()

execute_process(COMMAND ${objdump} -d --no-show-raw-insn --disassemble=Reset_Handler ${IMAGE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "reset handler check: ${objdump} failed: ${err}")
endif()

# Instruction lines: "<addr>:<tab><mnemonic><tab><operands>".
set(calls "")
set(fp_before_init "")
set(init_seen FALSE)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *[0-9a-f]+:\t([a-z][a-z0-9.]*)(\t(.*))?$")
    continue()
  endif()
  set(mnemonic ${CMAKE_MATCH_1})
  set(operands "${CMAKE_MATCH_3}")
  # Every Thumb-2 floating-point and SIMD mnemonic starts with v.
  if(mnemonic MATCHES "^v" AND NOT init_seen)
    string(APPEND fp_before_init "  ${line}\n")
  endif()
  if(mnemonic MATCHES "^blx?$" AND operands MATCHES "<([A-Za-z_0-9]+)>")
    list(APPEND calls ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_1 STREQUAL "SystemInit")
      set(init_seen TRUE)
    endif()
  endif()
endforeach()

if(NOT calls)
  message(FATAL_ERROR "reset handler check: no calls found in Reset_Handler:\n${listing}")
endif()
if(NOT fp_before_init STREQUAL "")
  message(FATAL_ERROR "reset handler check: floating-point instructions before SystemInit:\n${fp_before_init}")
endif()
if(NOT calls STREQUAL "SystemInit;__libc_init_array;main")
  message(FATAL_ERROR "reset handler check: Reset_Handler calls ${calls}; "
                      "expected SystemInit, __libc_init_array, main")
endif()
message("reset handler check: calls ${calls}; no floating-point instruction before SystemInit")
